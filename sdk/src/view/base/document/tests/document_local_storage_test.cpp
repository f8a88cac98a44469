// The disk cache on real files: item folders from service item ids, saving and loading at a
// size, the path map, ReadDocument, emptying the root, and roots and folders that fail.
#include "view/base/document/document_local_storage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/document/tests/storage_test_support.h"

namespace vell {

// Runs the disk cache against real files in temporary folders and compares its answers with what
// lies on disk, in its path map and in the log. Most tests register a page's metadata, save the
// page, then load or read it back by item id and document id. Others put files, links or obstacles
// in the root themselves and check what the storage removes, refuses or leaves alone. The last
// tests reach the same kind of storage through its manager, whose root can be set only before the
// manager is first asked for.
class DocumentLocalStorageTestPeer {
 public:
  // Returns a copy made under the storage's mutex, so a test can go on inspecting it after the
  // lock is released.
  static std::map<std::string, std::string> Paths(DocumentLocalStorage& storage) {
    std::lock_guard<std::mutex> lock(storage.mutex_);
    return storage.paths_;
  }
};

namespace {

using storage_test::Exists;
using storage_test::JpegBytes;
using storage_test::Picture;
using storage_test::Problems;
using storage_test::Q;
using storage_test::ReadAll;
using storage_test::RegisteredPage;
using storage_test::TempFolder;
using storage_test::Tree;
using storage_test::WriteFile;

// SetUp makes a fresh parent folder but only names the root below it, so whatever appears under
// the parent was put there by the storage or by the test itself.
class DocumentLocalStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = TempFolder("appdata");
    root_ = parent_ + "/cache";
  }

  // Outlives everything a test body declares, the storage included, so the storage is destroyed
  // while the singletons it works with can still be reached.
  AtExitManager exit_manager_;
  std::string parent_;
  std::string root_;
  const QImage picture_ = Picture(400, 300);
};

TEST_F(DocumentLocalStorageTest, ItemFoldersStayInsideTheRoot) {
  DocumentLocalStorage storage(root_);
  struct Row {
    std::string item_id;
    std::string folder;  // relative to the root; empty for the root itself
  };
  // Letters are lowered, digits stay and the punctuation in these rows is dropped:
  // "Desk(1)-A:2.3/x,y" loses its brackets, dash, colon, dot, slash and comma and becomes
  // "desk1a23xy". An id with nothing left over is stored in the root itself.
  const Row rows[] = {
      {"Desk(1)-A:2.3/x,y", "desk1a23xy"},
      {"", ""},
      {"/:.()-,", ""},
      {"../../etc", "etc"},
      {"..", ""},
      {"/tmp/x", "tmpx"},
      {"Desk-1", "desk1"},
      {"DESK(1)", "desk1"},
      {"desk.1", "desk1"},
      // A NUL cannot be part of a folder name: with it kept, the page had no disk copy.
      {std::string("Desk\0-2", 7), "desk2"},
      {std::string("\0", 1), ""},
  };
  std::map<std::string, std::string> stored;  // path -> bytes
  int n = 0;
  for (const Row& row : rows) {
    // The length is traced as well, because a NUL inside an id is not visible in the printed text.
    SCOPED_TRACE("item id [" + row.item_id + "] of " + std::to_string(row.item_id.size()));
    const std::string document_id = MakeDocumentId();
    // The width grows from 40 to 50 over the eleven rows, so no two files have the same bytes and
    // a page overwritten by another would be noticed.
    const QImage picture = Picture(40 + n, 30);
    auto bytes = JpegBytes(picture);
    ++n;
    EXPECT_TRUE(storage.SaveDocument(RegisteredPage(row.item_id, document_id, picture), QSize(0, 0),
                                     true, bytes));
    const std::string folder = row.folder.empty() ? root_ : root_ + "/" + row.folder;
    EXPECT_EQ(storage.ItemFolder(row.item_id), folder);
    const std::string path = folder + "/" + document_id;
    EXPECT_EQ(ReadAll(path), *bytes);
    stored[path] = *bytes;
  }
  // Ids sharing a folder keep their own files.
  for (const auto& [path, bytes] : stored)
    EXPECT_EQ(ReadAll(path), bytes) << path;
  EXPECT_EQ(Tree(parent_).front(), "cache") << "nothing beside the root";
  // A page that followed ".." would land beside the root under its hex document id, which can
  // never begin with "cache" since h is not a hex digit.
  for (const std::string& entry : Tree(parent_))
    EXPECT_EQ(entry.rfind("cache", 0), 0u) << entry;
}

TEST_F(DocumentLocalStorageTest, SavesOnlyValidFullSizePages) {
  DocumentLocalStorage storage(root_);
  const auto bytes = JpegBytes(picture_);
  const std::string id = MakeDocumentId();
  // A size other than QSize(0, 0), which stands for the full picture, is refused even for a valid
  // page: 300 x 200 for a 400 x 300 picture leaves neither a file nor a path behind.
  EXPECT_FALSE(
      storage.SaveDocument(RegisteredPage("desk", id, picture_), QSize(300, 200), true, bytes));
  EXPECT_FALSE(Exists(root_ + "/desk/" + id));
  EXPECT_TRUE(DocumentLocalStorageTestPeer::Paths(storage).empty());
  EXPECT_TRUE(storage.SaveDocument(RegisteredPage("desk", id, picture_), QSize(0, 0), true, bytes));
  EXPECT_EQ(ReadAll(root_ + "/desk/" + id), *bytes);

  // Each of these pages lacks one thing a save needs: the image, a non-empty size or the metadata.
  // The null pointer in the loop is the fourth case. The path count afterwards stays at 1, from
  // the good save above.
  auto no_image =
      DocumentData::Create("desk", MakeDocumentId(), "", "", nullptr, QSize(4, 4), QSize(4, 4));
  auto no_size = RegisteredPage("desk", MakeDocumentId(), picture_);
  no_size->metadata->size = QSize(0, 0);
  auto no_metadata = RegisteredPage("desk", MakeDocumentId(), picture_);
  no_metadata->metadata.reset();
  for (const auto& page : {std::shared_ptr<DocumentData>(), no_image, no_size, no_metadata})
    EXPECT_FALSE(storage.SaveDocument(page, QSize(0, 0), true, bytes));
  EXPECT_EQ(DocumentLocalStorageTestPeer::Paths(storage).size(), 1u);
}

TEST_F(DocumentLocalStorageTest, LoadsAtTheAskedSize) {
  DocumentLocalStorage storage(root_);
  const std::string id = MakeDocumentId();
  auto page = RegisteredPage("Desk-7", id, picture_);
  // One pixel more than the picture each way, so a load that confused the received size with the
  // image size would show.
  page->metadata->received_size = QSize(401, 301);
  ASSERT_TRUE(storage.SaveDocument(page, QSize(0, 0), true, JpegBytes(picture_)));

  auto full = storage.LoadDocument("Desk-7", id, QSize(0, 0), 0);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->image->GetSize(), QSize(400, 300));
  EXPECT_EQ(full->image->source_size(), QSize(400, 300));
  EXPECT_EQ(full->metadata->size, QSize(400, 300));
  EXPECT_EQ(full->metadata->received_size, QSize(401, 301));
  EXPECT_EQ(full->metadata->task_id, "task " + id);
  EXPECT_EQ(full->metadata->capture_id, "capture " + id);
  EXPECT_EQ(full->GetItemId(), "Desk-7");
  EXPECT_EQ(full->GetDocumentId(), id);
  // The loaded page has a metadata record of its own. The load at 320 x 240 below writes that size
  // into its record, which would change the registered one if the two were shared.
  EXPECT_NE(DocumentMetadataManager::Instance()->Get(id), full->metadata) << "not registered";

  auto sized = storage.LoadDocument("Desk-7", id, QSize(320, 240), 0);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->image->GetSize(), QSize(320, 240));
  EXPECT_EQ(sized->metadata->size, QSize(320, 240));
  // A quarter turn swaps the sides, so 400 x 300 comes back as 300 x 400.
  auto rotated = storage.LoadDocument("Desk-7", id, QSize(0, 0), 90);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->image->GetSize(), QSize(300, 400));
  // A page saved without bytes is stored as a PNG and loads back too.
  const std::string raw_id = MakeDocumentId();
  ASSERT_TRUE(storage.SaveDocument(RegisteredPage("", raw_id, picture_), QSize(0, 0), true,
                                   std::make_shared<std::string>()));
  auto raw = storage.LoadDocument("", raw_id, QSize(0, 0), 0);
  ASSERT_TRUE(raw);
  // Comparing a pixel exactly is fair only because PNG is lossless; a JPEG copy may shift the
  // colours.
  EXPECT_EQ(raw->image->image()->pixel(123, 45), picture_.pixel(123, 45));
}

TEST_F(DocumentLocalStorageTest, LoadFailures) {
  DocumentLocalStorage storage(root_);
  const std::string missing = MakeDocumentId();
  // Only the metadata is wanted here and the page itself is dropped. With the id registered but
  // nothing saved, the load gets past the metadata and fails for want of the file, which counts as
  // ordinary and logs no warning.
  RegisteredPage("Desk 9", missing, picture_);
  {
    vell_test::ScopedLogCapture log;
    EXPECT_FALSE(storage.LoadDocument("Desk 9", missing, QSize(0, 0), 0));
    EXPECT_TRUE(QDir(Q(root_ + "/desk 9")).exists()) << "the item folder is made anyway";
    EXPECT_TRUE(Problems(log).empty());
  }
  {
    vell_test::ScopedLogCapture log;
    const std::string unknown = MakeDocumentId();
    // An id the registry does not know is treated differently from a missing file: the load is
    // empty too, but it logs the reason once.
    EXPECT_FALSE(storage.LoadDocument("Desk 9", unknown, QSize(0, 0), 0));
    EXPECT_EQ(log.Count("failed to get document metadata for document id " + unknown), 1u);
  }
  // Random bytes, and a JPEG cut in half, under a registered id: empty or exactly the asked
  // size, and nothing logged.
  std::string noise(4096, '\0');
  for (char& c : noise)
    c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  const auto jpeg = JpegBytes(picture_);
  const std::string contents[] = {noise, jpeg->substr(0, jpeg->size() / 2)};
  for (const std::string& content : contents) {
    const std::string id = MakeDocumentId();
    RegisteredPage("Desk 9", id, picture_);
    // WriteFile creates no folders, so the item folder has to exist by the time the file is
    // opened.
    WriteFile(storage.MakePath("Desk 9", id, true), content);
    vell_test::ScopedLogCapture log;
    auto loaded = storage.LoadDocument("Desk 9", id, QSize(200, 100), 0);
    // A decoder may still get a picture out of half a JPEG, so both outcomes pass; a page of any
    // other size does not.
    if (loaded) {
      EXPECT_EQ(loaded->image->GetSize(), QSize(200, 100));
      EXPECT_EQ(loaded->metadata->size, QSize(200, 100));
    }
    EXPECT_TRUE(Problems(log).empty());
  }
}

// The path map is trimmed by id order and not by age. The list holds c050, d100 to d197, a000 and
// z999, which is 1 + 98 + 1 + 1 = 101 ids, one too many. The smallest, a000, is the one missing at
// the end, although c050 was saved before it.
TEST_F(DocumentLocalStorageTest, KeepsTheHundredLargestIds) {
  DocumentLocalStorage storage(root_);
  const QImage small = Picture(8, 8);
  const auto bytes = JpegBytes(small);
  // The oldest entry is not the smallest id; the smallest comes in the middle.
  std::vector<std::string> ids = {"c050"};
  for (int i = 0; i < 98; ++i)
    ids.push_back("d" + std::to_string(100 + i));
  ids.insert(ids.begin() + 40, "a000");
  ids.push_back("z999");
  ASSERT_EQ(ids.size(), 101u);
  // Going over the limit is no failure: the 101st save returns true like the others.
  for (const std::string& id : ids)
    ASSERT_TRUE(storage.SaveDocument(RegisteredPage("desk", id, small), QSize(0, 0), false, bytes));
  const auto paths = DocumentLocalStorageTestPeer::Paths(storage);
  EXPECT_EQ(paths.size(), 100u);
  EXPECT_EQ(paths.count("a000"), 0u);
  EXPECT_EQ(paths.count("c050"), 1u);
  EXPECT_EQ(paths.count("z999"), 1u);
  EXPECT_EQ(paths.at("z999"), root_ + "/desk/z999");
}

TEST_F(DocumentLocalStorageTest, ReadDocumentReadsAStoredPage) {
  DocumentLocalStorage storage(root_);
  const std::string id = MakeDocumentId();
  auto page = RegisteredPage("Desk-2", id, picture_);
  page->metadata->received_size = QSize(800, 600);
  ASSERT_TRUE(storage.SaveDocument(page, QSize(0, 0), true, JpegBytes(picture_)));
  // ReadDocument takes no size: it finds the file through the path map, so it works only for pages
  // this storage has saved, and returns them at full size.
  auto read = storage.ReadDocument("Desk-2", id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->image->GetSize(), QSize(400, 300));
  EXPECT_EQ(read->metadata->size, QSize(400, 300));
  EXPECT_EQ(read->metadata->received_size, QSize(800, 600));
  EXPECT_EQ(read->metadata->task_id, "task " + id);

  const std::string never = MakeDocumentId();
  const std::string removed = MakeDocumentId();
  const std::string empty = MakeDocumentId();
  for (const std::string& saved : {removed, empty})
    ASSERT_TRUE(storage.SaveDocument(RegisteredPage("Desk-2", saved, picture_), QSize(0, 0), true,
                                     JpegBytes(picture_)));
  const std::string removed_path = root_ + "/desk2/" + removed;
  const std::string empty_path = root_ + "/desk2/" + empty;
  // Both files are changed behind the storage's back, so the path map still lists them. The reads
  // get past the lookup and fail at the file instead: one cannot be opened, the other opens but
  // holds no bytes.
  QFile::remove(Q(removed_path));
  WriteFile(empty_path, "");
  struct Row {
    std::string id;
    std::string line;
  };
  // The log gives the item id as the caller wrote it, Desk-2, while the paths in the same lines
  // carry the folder name desk2.
  const std::string tail = " item id Desk-2";
  const Row rows[] = {
      {never, "failed to get saved file path for document id " + never + tail},
      {removed, "failed to open file " + removed_path + " for document id " + removed + tail},
      {empty, "failed to read file " + empty_path + " for document id " + empty + tail},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    vell_test::ScopedLogCapture log;
    EXPECT_FALSE(storage.ReadDocument("Desk-2", row.id));
    ASSERT_EQ(Problems(log).size(), 1u);
    EXPECT_EQ(vell_test::MessageOf(Problems(log)[0].text), row.line);
  }
}

// The root is emptied both when a storage is created and when it is destroyed. Hidden entries at
// its top level are spared, and links are removed themselves without being followed.
TEST_F(DocumentLocalStorageTest, ANewStorageEmptiesWhatAnEarlierRunLeft) {
  const std::string outside = TempFolder("outside");
  WriteFile(outside + "/keep.jpg", "target");
  QDir().mkpath(Q(outside + "/folder"));
  WriteFile(outside + "/folder/inner", "inner");
  QDir().mkpath(Q(root_ + "/desk1/nested/deeper"));
  WriteFile(root_ + "/desk1/nested/deeper/page", "x");
  WriteFile(root_ + "/desk1/page", "x");
  WriteFile(root_ + "/failed_document", "x");
  WriteFile(root_ + "/.hidden-file", "hidden");
  QDir().mkpath(Q(root_ + "/.hidden-folder"));
  WriteFile(root_ + "/.hidden-folder/page", "hidden");
  // The links cover a file, a folder, a folder linked from deep inside an item folder, and a
  // target that does not exist. Removal that followed a folder link would delete files outside the
  // root.
  ASSERT_EQ(symlink((outside + "/keep.jpg").c_str(), (root_ + "/link-to-file").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "/link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "/desk1/nested/link").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/gone").c_str(), (root_ + "/broken-link").c_str()), 0);
  const std::vector<std::string> outside_before = Tree(outside);

  auto storage = std::make_unique<DocumentLocalStorage>(root_);
  // The page inside the hidden folder survives with it, since the clean-up does not enter that
  // folder.
  const std::vector<std::string> kept = {".hidden-file", ".hidden-folder", ".hidden-folder/page"};
  EXPECT_EQ(Tree(root_), kept);
  EXPECT_EQ(Tree(outside), outside_before);
  // Tree compares names only, so a target that was truncated rather than deleted is caught by
  // reading its content.
  EXPECT_EQ(ReadAll(outside + "/keep.jpg"), "target");

  const std::string id = MakeDocumentId();
  ASSERT_TRUE(storage->SaveDocument(RegisteredPage("desk", id, picture_), QSize(0, 0), true,
                                    JpegBytes(picture_)));
  storage.reset();
  EXPECT_TRUE(QDir(Q(root_)).exists()) << "the root itself stays";
  EXPECT_EQ(Tree(root_), kept) << "emptied again when the storage goes";
}

// An empty or a relative root makes the storage unusable: every call then fails and nothing on
// disk is read as cache, made or emptied.
TEST_F(DocumentLocalStorageTest, AnUnusableRootIsNeverTouched) {
  const std::string work = TempFolder("work");
  // A relative root is resolved against the working directory, so the test moves into a folder of
  // its own, where a page already waits that a wrongly accepted root would lose.
  ASSERT_EQ(chdir(work.c_str()), 0);
  QDir().mkpath("relative/cache");
  WriteFile(work + "/relative/cache/page", "x");
  for (const std::string& root : {std::string(), std::string("relative/cache")}) {
    SCOPED_TRACE("root [" + root + "]");
    const std::vector<std::string> before = Tree(work);
    vell_test::ScopedLogCapture log;
    DocumentLocalStorage storage(root);
    EXPECT_FALSE(storage.usable());
    const std::string id = MakeDocumentId();
    auto page = RegisteredPage("desk", id, picture_);
    EXPECT_FALSE(storage.SaveDocument(page, QSize(0, 0), true, JpegBytes(picture_)));
    EXPECT_FALSE(storage.LoadDocument("desk", id, QSize(0, 0), 0));
    EXPECT_FALSE(storage.LoadDocument("desk", MakeDocumentId(), QSize(0, 0), 0));
    EXPECT_FALSE(storage.ReadDocument("desk", id));
    EXPECT_EQ(Tree(work), before);
    // One error line covers the construction and all the calls after it. Even the load of an
    // unregistered id adds none, though on a usable root it would log its missing metadata.
    ASSERT_EQ(Problems(log).size(), 1u);
    EXPECT_EQ(Problems(log)[0].severity, LOG_ERROR);
    EXPECT_EQ(vell_test::MessageOf(Problems(log)[0].text),
              "document cache root is not usable: [" + root + "]");
  }
  EXPECT_FALSE(QDir("/cache").exists());
}

TEST_F(DocumentLocalStorageTest, ABlockedItemFolderFailsTheWriteOnly) {
  DocumentLocalStorage storage(root_);
  // WriteFile needs the root to exist before it can put the blocking file in it.
  ASSERT_TRUE(QDir().mkpath(Q(root_)));
  WriteFile(root_ + "/blocked", "a file where the folder should be");
  const std::vector<std::string> before = Tree(parent_);
  const std::string id = MakeDocumentId();
  const std::string path = root_ + "/blocked/" + id;
  vell_test::ScopedLogCapture log;
  // The save still returns true: a write that fails is reported only in the log, so callers cannot
  // take the result as proof that a file exists. The load that follows comes back empty.
  EXPECT_TRUE(storage.SaveDocument(RegisteredPage("Blocked", id, picture_), QSize(0, 0), true,
                                   JpegBytes(picture_)));
  EXPECT_EQ(log.Count("failed to write document to " + path), 1u);
  EXPECT_FALSE(storage.LoadDocument("Blocked", id, QSize(0, 0), 0));
  EXPECT_EQ(Tree(parent_), before);
  EXPECT_EQ(ReadAll(root_ + "/blocked"), "a file where the folder should be");
}

TEST(DocumentStorageManagerTest, SavesAndLoadsThroughItsStorage) {
  const std::string root = TempFolder("managed") + "/cache";
  {
    // The block sets the lifetime of the manager: leaving it destroys the exit manager, and with
    // it the storage, whose root must then be empty.
    AtExitManager exit_manager;
    // The root is picked up when the manager is created, so it has to be set before the first
    // Instance call. Clearing it straight afterwards does not move the existing storage and keeps
    // it from reaching later tests.
    DocumentStorageManager::SetRootForTesting(root);
    DocumentStorageManager* manager = DocumentStorageManager::Instance();
    DocumentStorageManager::ClearRootForTesting();
    ASSERT_TRUE(manager->storage());
    EXPECT_EQ(manager->storage()->kind(), DocumentStorage::kLocal);
    const QImage picture = Picture(120, 90);
    const std::string id = MakeDocumentId();
    EXPECT_FALSE(manager->Save(nullptr, QSize(0, 0), true, nullptr));
    EXPECT_TRUE(manager->Save(RegisteredPage("Desk 3", id, picture), QSize(0, 0), true,
                              JpegBytes(picture)));
    auto loaded = manager->Load("Desk 3", id, QSize(60, 45));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image->GetSize(), QSize(60, 45));
    // Shows that there was something to remove; otherwise the check after the block would pass
    // without any clean-up.
    EXPECT_FALSE(Tree(root).empty());
  }
  EXPECT_TRUE(Tree(root).empty()) << "emptied at exit";
}

TEST(DocumentStorageManagerTest, UsesTheApplicationDataLocation) {
  AtExitManager exit_manager;
  // The manager hands out the general storage type. The cast gives access to the root and also
  // fails the test if the storage is not a local one.
  auto storage = std::dynamic_pointer_cast<DocumentLocalStorage>(
      DocumentStorageManager::Instance()->storage());
  ASSERT_TRUE(storage);
  EXPECT_TRUE(storage->usable());
  EXPECT_EQ(Q(storage->root()),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cache");
}

}  // namespace
}  // namespace vell
