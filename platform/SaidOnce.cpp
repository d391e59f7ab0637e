/*
 * Holds back repeated diagnostics: SaidOnce drops a text whose cause it still remembers,
 * SaidSeldom counts what comes within a period. say() and clear() decide under the object's mutex
 * and release it before Diagnostics gets the text. SaidSeldom's destructor tells a count still
 * pending.
 */
#include "SaidOnce.h"

#include <algorithm>

void SaidOnce::say(const std::string& cause, const std::string& text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(causes_.begin(), causes_.end(), cause) != causes_.end()) return;
    causes_.push_back(cause);
    // At least one cause stays, even for a most_ of 0. With 2, saying A, B, C forgets A, so A
    // would be said again.
    if (causes_.size() > std::max<std::size_t>(most_, 1)) causes_.pop_front();
  }
  Diagnostics::Say(priority_, Diagnostics::Tagged(text));
}

void SaidOnce::clear(const std::string& text, Diagnostics::Priority priority) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (causes_.empty()) return;
    causes_.clear();
  }
  if (!text.empty()) Diagnostics::Say(priority, Diagnostics::Tagged(text));
}

bool SaidOnce::standing() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !causes_.empty();
}

namespace {

std::string Counted(const std::string& text, std::size_t letGo) {
  return text + " (and " + std::to_string(letGo) + " more like it since the last such line)";
}

}  // namespace

void SaidSeldom::say(const std::string& text, Clock::time_point now) {
  std::string line;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (said_ && now - saidAt_ < every_) {
      ++letGo_;
      last_ = text;
      return;
    }
    line = letGo_ == 0 ? text : Counted(text, letGo_);
    said_ = true;
    saidAt_ = now;
    letGo_ = 0;
    last_.clear();
  }
  Diagnostics::Say(priority_, Diagnostics::Tagged(line));
}

SaidSeldom::~SaidSeldom() {
  // last_ is itself one of those counted, hence the minus one: 3 let go give the last text "and 2
  // more".
  if (letGo_ == 0) return;
  // The last of those let go stands for them all.
  Diagnostics::Say(priority_, Diagnostics::Tagged(letGo_ == 1 ? last_ : Counted(last_, letGo_ - 1)));
}
