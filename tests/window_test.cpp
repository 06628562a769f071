// The main window driven through its real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/settings_store.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// The 64 by 48 size is checked again by both preview tests, so a change here must be made there
// too. The buffer writes into the byte array beside it, which is declared first and so outlives
// it, and the copy goes by length, which keeps zero bytes inside the JPEG.
std::string jpegBytes() {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(30, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG");
  return bytes.toStdString();
}

// Deleted files in folders, one real JPEG and one that only has the name.
std::string sampleImage() {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.mkdir("Docs").mkdir("Docs/Old").mkdir("Pics");
  // The undelete tests compare recovered files with the same calls, such as patternContent(1,
  // 30000) for report.doc, so the arguments must stay equal in both places.
  spec.file("Docs/report.doc", patternContent(1, 30000))
      .file("Docs/letter.doc", patternContent(2, 5000))
      .file("Docs/Old/notes.txt", patternContent(3, 2000))
      .file("Pics/photo.jpg", jpegBytes())
      .file("Pics/broken.jpg", patternContent(4, 9000))
      .file("big.bin", patternContent(5, 120000))
      .file("keep.txt", "live");
  // Six of the seven files are deleted and keep.txt stays, which is why a full scan lists six
  // rows. Deleting on FAT overwrites the first character of the name, so the tests look for names
  // such as _eport.doc.
  for (const char* gone :
       {"Docs/report.doc", "Docs/letter.doc", "Docs/Old/notes.txt", "Pics/photo.jpg", "Pics/broken.jpg", "big.bin"})
    spec.remove(gone);
  return test::volumeImage("window.img", spec);
}

// A file that cannot be opened reads as an empty string instead of throwing, so a missing result
// simply fails the comparison with the expected bytes.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Answers the next message box with the given button once it is shown.
void answerNextBox(QMessageBox::StandardButton answer) {
  // The timer lives on the heap because this function returns before the box exists. The box runs
  // its own event loop inside the click that opens it, and the timer fires there. So call this
  // before that click. Without a box the timer goes on polling and would answer a later one.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // The box must offer the given button, since button() returns null otherwise. The click ends
    // the box's event loop, and deleteLater is used because the timer is still running its own
    // handler here.
    box->button(answer)->click();
    poll->deleteLater();
  });
  poll->start(10);
}

// Fixture for the window tests: each test calls open() with an image first, since the list, the
// log and the helpers built on them are unset until then. The helpers act through mouse clicks and
// tree selection, and read results from the view or straight from the run logic's catalogue.
class Window : public ::testing::Test {
 protected:
  void open(const std::string& image) {
    // The image is passed as the window's argument list, the same way as one named on the command
    // line.
    window = std::make_unique<app::MainWindow>(program, services, QStringList{QString::fromStdString(image)});
    window->resize(1200, 900);
    window->show();
    list = window->findChild<QTableView*>("AdvListView");
    // Searched below the central widget only, so a control of the same name elsewhere under the
    // window is not taken.
    log = window->centralWidget()->findChild<QPlainTextEdit*>("AdvMemo");
  }
  // Where the target folder's dialog opens (it is then cancelled).
  std::string folderTheDialogOpens() {
    // The timer writes into this local variable by reference. That works because the browse click
    // below returns only after the dialog has been rejected, so the folder is filled before it is
    // returned.
    std::string folder;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &folder] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      folder = dialog->directory().absolutePath().toStdString();
      dialog->reject();
      poll->deleteLater();
    });
    poll->start(10);
    QTest::mouseClick(window->findChild<QToolButton*>("SaveAdvDirectoryBrowse"), Qt::LeftButton);
    return folder;
  }
  // A scan, an undelete or a modal box started by the button runs inside this call, so checks
  // placed after it see the finished state. Anything that must happen meanwhile has to be put on a
  // timer beforehand.
  void click(const char* name) { QTest::mouseClick(window->findChild<QPushButton*>(name), Qt::LeftButton); }
  // Scrolling comes first because visualRect gives viewport coordinates, and a row that is
  // scrolled out would put the click outside the viewport. The event goes to the viewport, where
  // item views receive their mouse input.
  void clickCell(int row, int column, Qt::KeyboardModifiers modifiers = {}) {
    const QModelIndex index = list->model()->index(row, column);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
  }
  QString cell(int row, int column) const { return list->model()->index(row, column).data().toString(); }
  QStringList names() const {
    QStringList all;
    for (int r = 0; r < list->model()->rowCount(); ++r) all << cell(r, 0);
    return all;
  }
  // One character per visible row, top to bottom: ".x...." means that only the second row is
  // ticked. ViewIndex turns the row into an index of FoundFiles, so the result follows the current
  // sorting and filter but reads the flag from the catalogue, not from the view.
  std::string ticks() const {
    std::string s;
    for (int r = 0; r < list->model()->rowCount(); ++r)
      s += window->logic()
                       .program()
                       .catalogue.FoundFiles[static_cast<std::size_t>(window->logic().program().catalogue.ViewIndex[r])]
                       .Checked != 0
               ? 'x'
               : '.';
    return s;
  }
  // Matches the start of the caption at any depth, so "JPEG" is found without knowing the count
  // behind it. The first match wins, and null means that there is none, which the wipe test uses
  // to see that a type has gone.
  QTreeWidgetItem* node(const char* treeName, const QString& caption) const {
    auto* tree = window->findChild<QTreeWidget*>(treeName);
    const auto found = tree->findItems(caption, Qt::MatchStartsWith | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // The assertion leaves only this function, which is why it returns void; the calling test goes
  // on after a failure.
  void select(const char* treeName, const QString& caption) {
    QTreeWidgetItem* item = node(treeName, caption);
    ASSERT_NE(item, nullptr) << caption.toStdString();
    item->treeWidget()->setCurrentItem(item);
  }

  // The order matters: the program is built from the services and the window from both, and
  // destruction runs backwards, so the window goes first.
  app::WindowRunServices services;
  Program program{services};
  std::unique_ptr<app::MainWindow> window;
  QTableView* list = nullptr;
  QPlainTextEdit* log = nullptr;
};

TEST_F(Window, ScanFillsTheListAndTreesThatNarrowIt) {
  open(sampleImage());
  // Watches the model's signals and structure for the rest of the test and aborts on the first
  // inconsistency, so each filter and sort below is checked as well. It needs the model, hence its
  // place after open().
  QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_TRUE(window->windowTitle().startsWith("Nuvrel"));
  EXPECT_EQ(window->findChild<QLabel*>("FastSearchSection")->text(), "Fast Search (1)");
  auto* scan = window->findChild<QPushButton*>("StartAdvToolButton");
  EXPECT_EQ(scan->text(), "Start Scan");
  EXPECT_FALSE(window->findChild<QPushButton*>("UndeleteAdvToolButton")->isEnabled());
  EXPECT_EQ(window->findChild<QTreeWidget*>("FolderHTMLTreeView")->isVisible(), false);

  click("StartAdvToolButton");
  EXPECT_EQ(list->model()->rowCount(), 6);
  EXPECT_TRUE(log->toPlainText().contains(" Files with potentially recoverable content: 6"));
  EXPECT_TRUE(window->findChild<QPushButton*>("UndeleteAdvToolButton")->isEnabled());
  EXPECT_EQ(window->findChild<QLabel*>("FileCountPanel")->text(), "Files: 6");

  // The trees: folders under the drive sorted by name, types with counts.
  QTreeWidgetItem* drive = node("FolderHTMLTreeView", "C:\\");
  ASSERT_NE(drive, nullptr);
  // Docs and Pics only: Old hangs under Docs, and big.bin in the root adds no folder.
  ASSERT_EQ(drive->childCount(), 2);
  EXPECT_EQ(drive->child(0)->text(0), "Docs");
  EXPECT_EQ(drive->child(1)->text(0), "Pics");
  select("FolderHTMLTreeView", "Old");
  EXPECT_EQ(names(), QStringList{"_otes.txt"});
  select("FolderHTMLTreeView", "Docs");
  // Only report.doc and letter.doc: a folder lists its own files, not those below it, or notes.txt
  // in Old would make three.
  EXPECT_EQ(names().size(), 2);
  ASSERT_NE(node("TypesTreeView", "MS Word Documents (2)"), nullptr);
  select("TypesTreeView", "JPEG");
  // Choosing a type replaces the folder choice: Docs was selected, yet both pictures from Pics
  // appear. broken.jpg counts too, so its name is enough to make it a JPEG here.
  EXPECT_EQ(names().size(), 2);
  select("TypesTreeView", window->findChild<QTreeWidget*>("TypesTreeView")->topLevelItem(0)->text(0));
  EXPECT_EQ(names().size(), 6);

  // Sorting by the size header: the largest first, the selector follows.
  QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(list->horizontalHeader()->sectionViewportPosition(3) + 5, 5));
  // At 120000 bytes big.bin is the largest of the six, and 120000 / 1024 = 117.19 is shown as 117
  // Kb.
  EXPECT_EQ(cell(0, 0), "_ig.bin");
  EXPECT_EQ(cell(0, 3), "117 Kb");
  EXPECT_EQ(window->findChild<QComboBox*>("SortByALComboBox")->currentIndex(), 4);

  // Ticks: a click, a shift range back to the anchor, the space bar.
  clickCell(1, 0);
  // This click also sets the anchor, row 1, so the Shift click on row 4 ticks rows 1 to 4.
  EXPECT_EQ(ticks(), ".x....");
  clickCell(4, 0, Qt::ShiftModifier);
  EXPECT_EQ(ticks(), ".xxxx.");
  clickCell(5, 2);  // not the name column: selects the row, ticks nothing
  EXPECT_EQ(ticks(), ".xxxx.");
  // The key acts on the current row, which the click before has moved to row 5.
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(ticks(), ".xxxxx");
  auto* total = window->findChild<QLabel*>("TotalFilesizeHTMLStaticText");
  EXPECT_TRUE(total->isVisible());
  // How many are ticked, then their size.
  EXPECT_TRUE(total->text().startsWith("Files: <b>5</b>")) << total->text().toStdString();
  EXPECT_TRUE(total->text().contains("Total file size:  <b>"));
}

TEST_F(Window, UndeleteWritesTheBytesAndWipeAsksFirst) {
  // The wipe writes into the image, so this test works on a copy and leaves the shared sample as
  // it was.
  const std::string image = test::copyToScratch(sampleImage(), "window-wipe.img");
  open(image);
  click("StartAdvToolButton");
  select("TypesTreeView", "MS Word");
  ASSERT_EQ(names().size(), 2);
  clickCell(0, 0);
  clickCell(1, 0);
  const std::string target = test::scratchDir() + "/window-out";
  std::filesystem::create_directories(target);
  window->setTargetFolder(QString::fromStdString(target));
  click("UndeleteAdvToolButton");
  EXPECT_TRUE(log->toPlainText().contains(" End undelete"));
  // The files land directly in the target, without Docs, because the keep-folder box has not been
  // ticked.
  EXPECT_EQ(fileBytes(target + "/_eport.doc"), patternContent(1, 30000));
  EXPECT_EQ(fileBytes(target + "/_etter.doc"), patternContent(2, 5000));
  EXPECT_FALSE(window->findChild<QLabel*>("TotalFilesizeHTMLStaticText")->isVisible());

  // The wipe, in admin mode: No changes nothing, Yes removes the two rows.
  window->setAdminMode(true);
  auto* wipe = window->findChild<QPushButton*>("WipeAdvToolButton");
  ASSERT_TRUE(wipe->isVisible());
  // The undelete has cleared the ticks, so these clicks set them again; on rows still ticked they
  // would take them away.
  clickCell(0, 0);
  clickCell(1, 0);
  // The whole image and the log are kept, to show that answering No writes nothing to either.
  const std::string before = fileBytes(image);
  const QString logBefore = log->toPlainText();
  QString question;
  // Queued before the click because the click does not return while the box is open. The timer
  // fires inside the box's own event loop and stores the question in the local variable.
  QTimer::singleShot(50, [&question] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    question = box->informativeText();
    box->button(QMessageBox::No)->click();
  });
  click("WipeAdvToolButton");
  EXPECT_EQ(question, "2 files on C: will be overwritten. A wipe cannot be undone.");
  EXPECT_EQ(fileBytes(image), before);
  EXPECT_EQ(log->toPlainText(), logBefore);
  EXPECT_EQ(names().size(), 2);

  answerNextBox(QMessageBox::Yes);
  click("WipeAdvToolButton");
  EXPECT_TRUE(log->toPlainText().contains(" End Wipe"));
  // The list is still narrowed to MS Word, whose only two files were wiped, so it is empty while
  // the total drops from six to four.
  EXPECT_EQ(names().size(), 0);
  EXPECT_NE(fileBytes(image), before);
  EXPECT_EQ(node("TypesTreeView", "MS Word"), nullptr);
  EXPECT_EQ(window->findChild<QLabel*>("FileCountPanel")->text(), "Files: 4");
}

TEST_F(Window, PreviewShowsPicturesAndSaysWhenItCannot) {
  open(sampleImage());
  click("StartAdvToolButton");
  auto* preview = window->findChild<QLabel*>("PreviewStatusHTMLabel");
  // Clicks column 1 because a click in the name column would tick the file. A missing name gives
  // row -1, which the check reports.
  const auto previewOf = [&](const QString& name) {
    const int row = static_cast<int>(names().indexOf(name));
    EXPECT_GE(row, 0) << name.toStdString();
    clickCell(row, 1);
  };
  previewOf("_hoto.jpg");
  EXPECT_TRUE(preview->isVisible());
  EXPECT_FALSE(preview->pixmap().isNull());
  // The picture is shown at its own size, not enlarged to fill the panel.
  EXPECT_EQ(preview->pixmap().size(), QSize(64, 48));
  previewOf("_roken.jpg");
  EXPECT_TRUE(preview->pixmap().isNull());
  EXPECT_TRUE(preview->text().contains("File is corrupted."));
  previewOf("_eport.doc");
  EXPECT_TRUE(preview->text().contains("Preview is not available for this type of file"));

  // A press left of the 80-pixel mark goes back to the log.
  auto* header = window->findChild<QLabel*>("HTMLabelStatus");
  QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_TRUE(log->isVisible());
  EXPECT_FALSE(preview->isVisible());
}

// Keeps the text of the next message box and closes it once it is shown.
void readNextBox(QString& text) {
  // Works like answerNextBox, but keeps the text, which is copied before the click because the box
  // may be gone afterwards. The string is held by reference and must live until the box has been
  // read.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    text = box->text();
    box->button(QMessageBox::Ok)->click();
    poll->deleteLater();
  });
  poll->start(10);
}

// The focus as Tab moves it from the scan button round the window and back.
QStringList tabChain(QWidget* window) {
  // The name is stored before each Tab press, so the scan button comes first and is not repeated
  // when the focus returns to it. The limit of 80 steps ends the walk if the focus never comes
  // back. The window must be active, or there is no focus widget to read.
  QStringList chain;
  QWidget* start = window->findChild<QPushButton*>("StartAdvToolButton");
  start->setFocus(Qt::TabFocusReason);
  for (int step = 0; step < 80; ++step) {
    chain << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == start) break;
  }
  return chain;
}

// Tab goes round the window from top left to bottom right, once through the
// flags and once through the list; arrows move among the flags, Enter
// chooses one.
TEST_F(Window, TabWalksTheWindowOnceWithTheFlagsAsOneStop) {
  open(sampleImage());
  click("StartAdvToolButton");
  window->activateWindow();
  // Focus exists only in an active window, so the walk cannot start before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const QStringList chain = tabChain(window.get());
  // Matches by prefix so that "Language_" finds whichever flag holds the Tab stop. Requiring
  // exactly one match proves that the flags form a single stop. A name that is not found gives the
  // chain's length as its position.
  const auto position = [&](const QString& name) {
    const auto found = std::find_if(chain.begin(), chain.end(), [&](const QString& n) { return n.startsWith(name); });
    EXPECT_EQ(std::count_if(chain.begin(), chain.end(), [&](const QString& n) { return n.startsWith(name); }), 1)
        << name.toStdString();
    return found - chain.begin();
  };
  const QStringList order{"StartAdvToolButton",    "DriveHTMLTreeview", "Language_",
                          "SortByALComboBox",      "AdvListView",       "SaveAdvDirectoryBrowse",
                          "KeepFolderHTMLCheckBox"};
  // Comparing neighbours is enough to fix the whole order, and other controls may stand between
  // them.
  for (int k = 1; k < order.size(); ++k)
    EXPECT_LT(position(order[k - 1]), position(order[k])) << order[k].toStdString();

  // The list lets Tab and Shift+Tab go.
  list->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), list);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), list);
  QTest::keyClick(list, Qt::Key_Backtab);
  EXPECT_NE(QApplication::focusWidget(), list);

  // The flags' stop is the language shown; Down, then Enter, chooses the next.
  auto* english = window->findChild<QToolButton*>("Language_en");
  english->setFocus(Qt::TabFocusReason);
  // Down only moves the focus; the language changes with Return, as the scan button's caption
  // shows.
  QTest::keyClick(english, Qt::Key_Down);
  QWidget* german = window->findChild<QToolButton*>("Language_de");
  EXPECT_EQ(QApplication::focusWidget(), german);
  QTest::keyClick(german, Qt::Key_Return);
  EXPECT_EQ(window->findChild<QPushButton*>("StartAdvToolButton")->text(), "Scan starten");
  // The Tab stop moves with the chosen language: the chosen flag accepts Tab, while the former one
  // can be focused by click only. This is what keeps the flags to one stop.
  EXPECT_EQ(german->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(english->focusPolicy(), Qt::ClickFocus);
  // The first Up goes from German to English, the second from the first flag round to the last.
  QTest::keyClick(german, Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "Language_ar") << "the arrows go round";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(window->findChild<QPushButton*>("StartAdvToolButton")->text(), "Start Scan");
}

// Deleted text files in three encodings, one that only has a text file's
// name, and a picture.
std::string textFilesImage() {
  const std::u16string csv = u"Name;Größe\r\nÄpfel;3\r\n";
  // FF FE is the UTF-16 byte order mark for low byte first, so each unit is appended low byte,
  // then high byte: N becomes 4E 00 and ö becomes F6 00. Appending a list of two characters keeps
  // the zero bytes, which a C string would end at.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t c : csv) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  // notes.txt is UTF-8. In legacy.txt é and è are the single bytes E9 and E8, which are not valid
  // UTF-8 at those places, so the text must be read in a one-byte encoding. fake.txt holds 3000
  // control characters, which should not pass as text.
  spec.file("notes.txt", "Grüße aus Köln\nzweite Zeile\n")
      .file("table.csv", utf16)
      .file("legacy.txt", "caf\xE9 cr\xE8me\n")
      .file("fake.txt", std::string(3000, '\x01'))
      .file("photo.jpg", jpegBytes());
  for (const char* gone : {"notes.txt", "table.csv", "legacy.txt", "fake.txt", "photo.jpg"}) spec.remove(gone);
  return test::volumeImage("window-texts.img", spec);
}

TEST_F(Window, TextFilesPreviewAsTextAndADoubleClickShowsAPreviewLarger) {
  open(textFilesImage());
  click("StartAdvToolButton");
  auto* text = window->findChild<QPlainTextEdit*>("PreviewText");
  auto* picture = window->findChild<QLabel*>("PreviewStatusHTMLabel");
  const auto previewOf = [&](const QString& name) {
    const int row = static_cast<int>(names().indexOf(name));
    EXPECT_GE(row, 0) << name.toStdString();
    clickCell(row, 1);
  };
  const std::pair<const char*, QString> texts[] = {
      {"_otes.txt", "Grüße aus Köln\nzweite Zeile\n"},
      {"_able.csv", "Name;Größe\nÄpfel;3\n"},
      {"_egacy.txt", "café crème\n"},
  };
  for (const auto& [name, shown] : texts) {
    previewOf(name);
    EXPECT_TRUE(text->isVisible()) << name;
    // table.csv has CRLF line ends; dropping the carriage returns lets one expected form serve the
    // three files.
    EXPECT_EQ(text->toPlainText().remove(QLatin1Char('\r')), shown) << name;
  }
  previewOf("_ake.txt");
  // The refusal appears in the picture label, so the text view has to give way even though the
  // file is named .txt.
  EXPECT_FALSE(text->isVisible());
  EXPECT_TRUE(picture->text().contains("File is corrupted.")) << picture->text().toStdString();

  previewOf("_hoto.jpg");
  // A default QSize is invalid, -1 by -1, so the comparison at the end fails if the dialog never
  // opened.
  QSize larger;
  QTimer::singleShot(50, [&larger] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "LargerPreview");
    EXPECT_EQ(dialog->windowTitle(), "_hoto.jpg");
    larger = dialog->findChild<QLabel*>()->pixmap().size();
    dialog->close();
  });
  QTest::mouseDClick(picture, Qt::LeftButton);
  EXPECT_EQ(larger, QSize(64, 48));
}

// Without a program that opens folders, Open ... says where the folder is.
TEST_F(Window, OpenSaysTheFolderWhenNoProgramOpensIt) {
  open(sampleImage());
  const std::string target = test::scratchDir() + "/window-open";
  window->setTargetFolder(QString::fromStdString(target));
  QString said;
  readNextBox(said);
  // The link's signal is emitted directly, which avoids having to find the link's position inside
  // the label. The box opens and is read within this call.
  emit window->findChild<QLabel*>("OpenLabel")->linkActivated(QStringLiteral("open"));
  EXPECT_TRUE(said.contains(QString::fromStdString(target))) << said.toStdString();
}

TEST_F(Window, AnImageWithoutAVolumeIsRefusedWithABox) {
  const std::string words = test::scratchDir() + "/window-words.txt";
  std::ofstream(words) << "A shopping list, not a disk.\n";
  const std::string zeroed = test::scratchDir() + "/window-zeroed.img";
  // The file is created empty and then grown to 4 << 20 = 4194304 bytes, all of which read as
  // zero, so it has the size of an image but no boot sector.
  std::ofstream(zeroed).close();
  std::filesystem::resize_file(zeroed, 4 << 20);
  const auto refusal = [](const std::string& image) {
    return "No FAT, exFAT or NTFS volume was found in " + image + "; it is not listed as a drive.";
  };
  const auto listed = [this](const std::string& image) {
    const auto& drives = window->logic().program().catalogue.Drives;
    return std::any_of(drives.begin(), drives.end(), [&](const DriveInfo& d) { return d.Source == image; });
  };

  // Named on the command line: said once the window has started.
  QString said;
  // Armed before the window opens, because the box comes from the event loop after start-up. The
  // wait below runs that loop until the text has arrived.
  readNextBox(said);
  open(words);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }));
  EXPECT_EQ(said.toStdString(), refusal(words));
  EXPECT_TRUE(log->toPlainText().contains(QString::fromStdString(" " + refusal(words))));
  EXPECT_FALSE(listed(words));

  // Chosen through "Add disk image...": refused, and not asked about again on a refresh.
  said.clear();
  // Fires inside the file dialog's event loop, once the action below has opened it. The reader
  // armed after it ignores the file dialog, since that is not a message box, and takes the refusal
  // that follows.
  QTimer::singleShot(0, window.get(), [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(zeroed));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  readNextBox(said);
  // The action is found by its English caption, so the window must be showing English here.
  for (QAction* action : window->findChildren<QAction*>())
    if (action->text() == "Add disk image...") action->trigger();
  EXPECT_EQ(said.toStdString(), refusal(zeroed));
  EXPECT_FALSE(listed(zeroed));
  said.clear();
  QTest::mouseClick(window->findChild<QToolButton*>("RefreshAdvRepeatButton"), Qt::LeftButton);
  EXPECT_TRUE(said.isEmpty());
  // One line for each refused image; a refresh that checked them again would add a third.
  EXPECT_EQ(log->toPlainText().count("No FAT, exFAT or NTFS volume"), 2);
}

TEST_F(Window, StopEndsAScanWithItsLogLine) {
  VolumeSpec spec{FsKind::Fat16, 32 << 20, 2048, "", {}};
  // Enough files that the scan is still running when the stop arrives; fewer than 300 rows
  // afterwards show that it ended early.
  for (int i = 0; i < 300; ++i) spec.file("f" + std::to_string(i) + ".txt", "x");
  for (int i = 0; i < 300; ++i) spec.remove("f" + std::to_string(i) + ".txt");
  open(test::volumeImage("window-many.img", spec));
  // The Stop button is clicked as soon as the scan lets the window handle input.
  QTimer::singleShot(0, window.get(), [this] {
    auto* stop = window->findChild<QPushButton*>("StopButton");
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(window->findChild<QPushButton*>("StartAdvToolButton")->text(), "Stop Scan");
    QTest::mouseClick(stop, Qt::LeftButton);
  });
  click("StartAdvToolButton");
  EXPECT_TRUE(log->toPlainText().contains(" Process interrupted"));
  EXPECT_LT(list->model()->rowCount(), 300);
  EXPECT_EQ(window->findChild<QPushButton*>("StartAdvToolButton")->text(), "Start Scan");
  EXPECT_FALSE(window->findChild<QPushButton*>("StopButton")->isEnabled());

  // Closing the window in the middle of a scan stops it too.
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  click("StartAdvToolButton");
  // The log keeps the line of the first scan, so the second interruption makes two. Closing only
  // hides the window, which still exists and can be read.
  EXPECT_EQ(log->toPlainText().count(" Process interrupted"), 2);
  EXPECT_FALSE(window->isVisible());
}

// Every control follows its own flag of the run logic's control states,
// whichever panel holds it.
TEST_F(Window, EachControlFollowsItsControlState) {
  open(sampleImage());
  // Each control is paired with a pointer to its flag, so one loop can set any of them. The folder
  // field and its browse button share targetFolder.
  const std::vector<std::pair<const char*, bool ControlStates::*>> controls{
      {"StopButton", &ControlStates::stopButton},
      {"Language_en", &ControlStates::languageBar},
      {"DriveHTMLTreeview", &ControlStates::drivePanel},
      {"AdvListView", &ControlStates::fileList},
      {"StartAdvToolButton", &ControlStates::scanButton},
      {"UndeleteAdvToolButton", &ControlStates::undeleteButton},
      {"WipeAdvToolButton", &ControlStates::wipeButton},
      {"CleanAdvToolButton", &ControlStates::cleanButton},
      {"SortByALComboBox", &ControlStates::sortSelector},
      {"SaveAdvDirectoryEdit", &ControlStates::targetFolder},
      {"SaveAdvDirectoryBrowse", &ControlStates::targetFolder},
      {"HTMLabelStatus", &ControlStates::statusHeader}};
  // The clean dialog has controls of the same names; these are the window's own.
  const auto control = [this](const char* name) {
    QWidget* inWindow = window->centralWidget()->findChild<QWidget*>(name);
    return inWindow != nullptr ? inWindow : window->statusBar()->findChild<QWidget*>(name);
  };
  MainLogic& logic = window->logic();
  for (const bool on : {false, true})
    for (const auto& [name, flag] : controls) {
      // Every round starts from default states and sets a single flag, so a control tied to the
      // wrong one shows up. The widgets take over the states only through ControlsChanged(). Since
      // isEnabled() is also false when a parent is disabled, this covers the panels around the
      // control too.
      logic.Controls = ControlStates{};
      logic.Controls.*flag = on;
      logic.ControlsChanged();
      EXPECT_EQ(control(name)->isEnabled(), on) << name << " " << on;
    }
}

// A new account has no documents folder, the default target: the first
// undelete makes it, and the folder dialog opens at the home folder.
// The drive menu's search of the free space by content: on a card formatted
// again no entry describes the pictures; ticked, the scan lists them under
// "Found by content\<type>".
TEST_F(Window, SearchByContentListsThePicturesOfAFormattedCard) {
  const std::string image = test::scratchDir() + "/window-formatted.img";
  const std::string pictures = test::scratchDir() + "/window-formatted-pictures";
  // Needs ImageMagick, mkfs.fat and mtools, and a failed step stops the chain. The second mkfs.fat
  // writes new, empty tables and root folder but leaves the data area alone, so the pictures'
  // bytes stay on the image with no entry pointing to them. The fixed seeds give the same pictures
  // in each run.
  test::commandOutput("rm -rf '" + pictures + "' && mkdir -p '" + pictures + "' && cd '" + pictures +
                      "' && convert -seed 3 -size 320x240 plasma:fractal PHOTO.JPG && convert -seed 4 -size 200x100 "
                      "plasma:fractal DRAWING.PNG && rm -f '" +
                      image + "' && truncate -s 64M '" + image + "' && mkfs.fat -F 32 '" + image +
                      "' >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image +
                      "' PHOTO.JPG DRAWING.PNG ::/ && mkfs.fat -F 32 '" + image + "' >/dev/null");
  open(image);
  auto* searchByContent = window->findChild<QAction*>("SearchByContent");
  ASSERT_NE(searchByContent, nullptr);
  EXPECT_FALSE(searchByContent->isChecked());
  searchByContent->trigger();
  EXPECT_TRUE(searchByContent->isChecked());

  click("StartAdvToolButton");
  EXPECT_TRUE(log->toPlainText().contains("for files by their content")) << log->toPlainText().toStdString();
  ASSERT_EQ(list->model()->rowCount(), 2);
  QTreeWidgetItem* found = node("FolderHTMLTreeView", "Found by content");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->childCount(), 2);
  select("FolderHTMLTreeView", "jpg");
  ASSERT_EQ(names().size(), 1);
  // The original names went with the directory entries, so only the ending, which comes from the
  // type, can be checked.
  EXPECT_TRUE(names().front().endsWith(".jpg")) << names().front().toStdString();
  select("FolderHTMLTreeView", "png");
  ASSERT_EQ(names().size(), 1);
  EXPECT_TRUE(names().front().endsWith(".png")) << names().front().toStdString();
}

TEST_F(Window, TheFirstUndeleteMakesTheMissingDocumentsFolder) {
  const std::string home = test::scratchDir() + "/window-home";
  std::filesystem::create_directories(home);
  // Settings saved by an earlier test could hold another target folder and hide the default that
  // is checked here.
  std::filesystem::remove(app::SettingsStore::fileName().toStdString());  // a fresh profile
  const QByteArray userHome = qgetenv("HOME");
  // Set before the window opens, because the default target is derived from it, and put back at
  // the end for the tests that follow.
  qputenv("HOME", QByteArray::fromStdString(home));
  open(sampleImage());
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));  // the start-up has set the target folder
  EXPECT_EQ(window->findChild<QLineEdit*>("SaveAdvDirectoryEdit")->text().toStdString(), home + "/Documents");

  EXPECT_EQ(folderTheDialogOpens(), home);
  // Here two levels are missing instead of one, and the dialog still opens at the home folder.
  window->setTargetFolder(QString::fromStdString(home + "/Unplugged/Stick"));
  EXPECT_EQ(folderTheDialogOpens(), home);
  window->setTargetFolder(QString::fromStdString(home + "/Documents"));

  click("StartAdvToolButton");
  clickCell(static_cast<int>(names().indexOf("_etter.doc")), 0);
  click("UndeleteAdvToolButton");
  // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of content bytes.
  EXPECT_TRUE(fileBytes(home + "/Documents/_etter.doc") == patternContent(2, 5000));
  EXPECT_TRUE(log->toPlainText().contains(" The target folder " + QString::fromStdString(home) +
                                          "/Documents did not exist and was made."));
  qputenv("HOME", userHome);
}

// Files that cannot be written end the run with a box that says so, and
// stay ticked: the second try, into another folder, is one click.
TEST_F(Window, FailedFilesEndWithASummaryBoxAndStayTicked) {
  open(sampleImage());
  click("StartAdvToolButton");
  for (const char* name : {"_eport.doc", "_etter.doc", "_ig.bin"})
    clickCell(static_cast<int>(names().indexOf(name)), 0);
  // With folders kept, the two documents go to Docs below the target, while big.bin from the root
  // goes straight into it. That is why the file named Docs stops two of the three.
  window->findChild<QCheckBox*>("KeepFolderHTMLCheckBox")->setChecked(true);
  // A file where the folder Docs would be made.
  const std::string blocked = test::scratchDir() + "/window-blocked";
  std::filesystem::create_directories(blocked);
  std::ofstream(blocked + "/Docs") << "in the way";
  window->setTargetFolder(QString::fromStdString(blocked));
  QString said;
  readNextBox(said);
  click("UndeleteAdvToolButton");
  EXPECT_TRUE(said.startsWith("Undelete ended with failures: 1 of 3 files recovered, 2 failed;")) << said.toStdString();
  // The reason names what is in the way: the file where the folder Docs would be.
  EXPECT_TRUE(said.contains("Not a directory: " + QString::fromStdString(blocked) + "/Docs")) << said.toStdString();
  QStringList ticked;
  for (int r = 0; r < list->model()->rowCount(); ++r)
    if (ticks()[static_cast<std::size_t>(r)] == 'x') ticked << cell(r, 0);
  // Sorted so that the check does not depend on the order of the rows.
  ticked.sort();
  EXPECT_EQ(ticked, (QStringList{"_eport.doc", "_etter.doc"}));

  const std::string free = test::scratchDir() + "/window-free";
  std::filesystem::create_directories(free);
  window->setTargetFolder(QString::fromStdString(free));
  // No ticks are set again: the two left over from the failed run are what gets written, and they
  // are cleared once they succeed.
  click("UndeleteAdvToolButton");
  EXPECT_TRUE(log->toPlainText().endsWith(" End undelete"));
  EXPECT_TRUE(fileBytes(free + "/Docs/_eport.doc") == patternContent(1, 30000));
  EXPECT_EQ(ticks().find('x'), std::string::npos);
}

}  // namespace
}  // namespace nuvrel

// A main of its own is needed because widgets require a QApplication that lives through all tests.
// The environment is set before it is created, so that Qt and the settings code see the new
// folders from the start. QApplication takes its own arguments out first, then GoogleTest reads
// the rest.
int main(int argc, char** argv) {
  // Settings go to a folder of this run, never to the user's own.
  const std::string config = nuvrel::test::scratchDir() + "/config";
  std::filesystem::create_directories(config);
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(nuvrel::test::scratchDir() + "/data"));
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
