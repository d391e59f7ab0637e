#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "KeyList.h"
#include "WakeUp.h"

// A site's key list, followed from the messages of one topic: each message
// read on a thread of its own (KeyList: a book's text, its bound, its
// signature), and the list that reads kept on disk (copyFile) so that the
// door knows its keys offline and after a restart with the broker away.
// A list refused leaves the one before in force, and is said in one line:
// again only when the reason changes, the refusals between counted. The
// same list again (a retained message at every connection) is nothing.
//
// A flood costs little: only the last message waits (the one before it is
// dropped unread), and lists are read at most every kSpacing, so the
// memory is one waiting message and the book in force, and the reading
// thread is idle most of the time. A stop ends the thread at once, a
// reading under way within its milliseconds.
class KeyListFollower {
 public:
  static constexpr std::chrono::milliseconds kSpacing{200};

  // One list put in force: from which copy to which (KeyListHash; `from`
  // empty when there was none), its keys, and those added and taken away.
  struct Change {
    std::string from;
    std::string to;
    std::size_t keys = 0;
    std::size_t added = 0;
    std::size_t removed = 0;
  };

  struct Setup {
    std::string name;                   // "the key list on TOPIC", for every line said
    std::optional<std::string> secret;  // with one, only lists signed by it are taken
    std::string copyFile;               // the last good list; empty: none kept
    // Told of each change once it is in force, on the follower's thread
    // (the journal's record of it); may be empty.
    std::function<void(const Change&)> applied;
  };

  explicit KeyListFollower(Setup setup);
  ~KeyListFollower();
  KeyListFollower(const KeyListFollower&) = delete;
  KeyListFollower& operator=(const KeyListFollower&) = delete;

  // The copy on disk, read before anything is heard: checked as a message
  // is. False (said) when there is none or it is not taken.
  bool loadCopy();
  // A message on the topic, from any thread; never waits for a reading.
  void hear(std::string payload);

  // The list in force, from any thread: a reading never changes.
  std::shared_ptr<const KeyBook> shared() const;
  // The reading thread's (the read loop's) view: the list in force as it
  // stood at its last follow().
  const KeyBook* current();
  // Ready when another list came into force; follow() takes it: true when
  // the list is another now.
  Waitable changed() const { return changed_.waitable(); }
  bool follow();

 private:
  void run();
  void take(const std::string& text);
  void refuse(KeyListVerdict verdict, const std::string& why);
  bool keep(const std::string& text, std::string* why) const;

  Setup setup_;
  WakeUp changed_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::string> waiting_;  // the last message heard and not read
  bool stop_ = false;
  std::shared_ptr<const KeyBook> inForce_ = std::make_shared<const KeyBook>();
  std::string inForceHash_;
  std::shared_ptr<const KeyBook> seen_;  // the reading thread's, as of its last follow()
  std::optional<KeyListVerdict> refusalSaid_;
  std::size_t refusedSince_ = 0;  // refused for the reason said, after the line
  std::thread thread_;
};
