// The tree driven by hand, without the watcher's thread, so that each moment of the record made
// after the start (changes before and after a signature is taken, an overflow before the queue
// was read empty) happens in a chosen order.

#include "src/platform/linux/inotify_tree.hpp"

#include "src/platform/linux/inotify_watcher.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <thread>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

class InotifyTreeTest : public test::PreparedDataFolderTest {
 protected:
  fs::path at(const std::string& relative) const { return folder.getBasePath() / relative; }

  void startTree() {
    tree_.reset();
    inotify_ = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    changes_.clear();
    tree_ = std::make_unique<InotifyTree>(inotify_.get(), folder.getBasePath().string(), changes_);
    tree_->watchFolders();
  }

  // Hands every queued event to the tree, as the watcher's thread does; gives whether the queue
  // had overflowed.
  bool readQueue() {
    alignas(inotify_event) char buffer[64 * 1024];
    bool overflow = false;
    ssize_t length;
    while ((length = ::read(inotify_.get(), buffer, sizeof buffer)) > 0) {
      for (char* event = buffer; event < buffer + length;) {
        const auto* read = reinterpret_cast<const inotify_event*>(event);
        if (read->mask & IN_Q_OVERFLOW) {
          overflow = true;
        } else {
          tree_->handle(read->wd, read->mask, read->len ? std::string_view(read->name) : std::string_view());
        }
        event += sizeof(inotify_event) + read->len;
      }
    }
    return overflow;
  }

  void recordAll() { tree_->recordSome(SIZE_MAX); }

  // Everything noted so far, as "kind path" relative to the root.
  std::vector<std::string> noted() {
    auto due = changes_.takeDue(WatchDebouncer::Clock::now() + 1h);
    auto events = watchEventsFor(due, [&](const std::string& path) { return tree_->typeOf(path); });
    tree_->reported(due);
    std::vector<std::string> lines;
    std::string root = folder.getBasePath().string();
    for (const auto& event : events) {
      for (const auto& path : event.paths) lines.push_back(event.kind + " " + path.substr(root.size() + 1));
    }
    return lines;
  }

  FileDescriptor inotify_;
  WatchDebouncer changes_{150ms};
  std::unique_ptr<InotifyTree> tree_;
};

// Each change is reported against what stood at the start, whether it came before the listing
// became the record, before its file's signature was taken, after it, or after the queue was
// next read empty.
TEST_F(InotifyTreeTest, ChangesWhileTheRecordIsMadeAreReportedAgainstTheStart) {
  enum class When { BeforeTheListingIsAdopted, BeforeTheRecord, BeforeTheQueueIsEmpty, AfterTheQueueIsEmpty };
  for (When when : {When::BeforeTheListingIsAdopted, When::BeforeTheRecord, When::BeforeTheQueueIsEmpty,
                    When::AfterTheQueueIsEmpty}) {
    SCOPED_TRACE(static_cast<int>(when));
    writeText(at("blocks/edited.md"), "old");
    writeText(at("blocks/gone.md"), "gone");
    writeText(at("blocks/kind.md"), "a file, then a folder");
    fs::remove_all(at("blocks/new.md"));

    startTree();
    if (when != When::BeforeTheListingIsAdopted) tree_->adoptListing();
    EXPECT_THAT(noted(), ElementsAre());
    if (when > When::BeforeTheRecord) recordAll();
    if (when == When::AfterTheQueueIsEmpty) tree_->queueEmpty();
    writeText(at("blocks/edited.md"), "new");
    fs::remove(at("blocks/gone.md"));
    fs::remove(at("blocks/kind.md"));
    fs::create_directory(at("blocks/kind.md"));
    writeText(at("blocks/new.md"), "new");
    if (when == When::BeforeTheListingIsAdopted) tree_->adoptListing();
    recordAll();
    EXPECT_FALSE(readQueue());
    tree_->queueEmpty();
    EXPECT_FALSE(tree_->recording());
    EXPECT_THAT(noted(),
                ElementsAre("modify blocks/edited.md", "remove blocks/gone.md", "remove blocks/kind.md",
                            "create blocks/kind.md", "create blocks/new.md"));
    fs::remove_all(at("blocks/kind.md"));
    fs::remove(at("blocks/new.md"));
  }
}

// Signatures confirmed by an empty queue are compared exactly: files made just before the start
// and left alone are not reported by a rescan.
TEST_F(InotifyTreeTest, ARescanAfterTheRecordReportsExactlyWhatChanged) {
  writeText(at("blocks/same.md"), "same");
  writeText(at("blocks/changed.md"), "old");
  startTree();
  tree_->adoptListing();
  recordAll();
  EXPECT_FALSE(readQueue());
  tree_->queueEmpty();

  writeText(at("blocks/changed.md"), "new content");
  tree_->rescan();
  EXPECT_THAT(noted(), ElementsAre("modify blocks/changed.md"));
  tree_->rescan();
  EXPECT_THAT(noted(), ElementsAre());
}

// Events lost while the signatures were being taken: a signature taken after a change cannot show
// it, so a rescan before the queue was read empty goes by the files' change times instead, and
// misses no change made since the start. A file left alone since before the start stays quiet.
TEST_F(InotifyTreeTest, AnOverflowWhileTheRecordIsMadeMissesNoChange) {
  for (const char* name : {"old.md", "before.md", "after.md", "gone.md"})
    writeText(at(std::string("blocks/") + name), name);
  // Older than any change time a change after the start could carry.
  std::this_thread::sleep_for(2100ms);

  startTree();
  tree_->adoptListing();
  writeText(at("blocks/before.md"), "changed before its signature was taken");
  recordAll();
  writeText(at("blocks/after.md"), "changed after its signature was taken");
  writeText(at("blocks/new.md"), "new");
  fs::remove(at("blocks/gone.md"));
  EXPECT_TRUE(tree_->recording());  // signatures not yet confirmed
  tree_->rescan();                  // the queue's events are taken as lost
  EXPECT_FALSE(tree_->recording());
  EXPECT_THAT(noted(), UnorderedElementsAre("modify blocks/before.md", "modify blocks/after.md",
                                            "create blocks/new.md", "remove blocks/gone.md"));
  tree_->rescan();
  EXPECT_THAT(noted(), ElementsAre());
}

}  // namespace
}  // namespace korvella
