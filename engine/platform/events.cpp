// The event stream: one JSON object a line, stamped with the app's clock, flushed per line.
#include <cerrno>
#include <cstring>

#include "engine/platform/platform.h"

namespace bd {

EventStream::~EventStream() {
  Close();
}

bool EventStream::Open(const std::string& path) {
  Close();
  std::FILE* file = stdout;
  const bool owns = path != "-";
  if (owns) {
    file = std::fopen(path.c_str(), "w");
    if (!file) {
      const int error = errno;
      Log("event stream: cannot open \"" + path + "\" for writing: " + std::strerror(error));
      return false;
    }
  }
  std::lock_guard lock(mutex_);
  file_ = file;
  ownsFile_ = owns;
  path_ = path;
  open_.store(true, std::memory_order_release);
  return true;
}

void EventStream::Close() {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  open_.store(false, std::memory_order_release);
  if (ownsFile_) {
    std::fclose(file_);
  } else {
    std::fflush(file_);
  }
  file_ = nullptr;
}

void EventStream::SetClock(std::function<double()> t, std::function<long long()> frame) {
  clockT_ = std::move(t);
  clockFrame_ = std::move(frame);
}

int EventStream::AddObserver(std::function<void(const nlohmann::json&)> observer) {
  std::lock_guard lock(mutex_);
  auto list = std::make_shared<ObserverList>(*observers_);
  const int id = nextObserver_++;
  list->emplace_back(id, std::move(observer));
  observers_ = std::move(list);
  observed_.store(true, std::memory_order_release);
  return id;
}

void EventStream::RemoveObserver(int id) {
  std::lock_guard lock(mutex_);
  auto list = std::make_shared<ObserverList>(*observers_);
  std::erase_if(*list, [id](const auto& entry) { return entry.first == id; });
  observed_.store(!list->empty(), std::memory_order_release);
  observers_ = std::move(list);
}

void EventStream::Emit(nlohmann::json obj) {
  if (!IsOpen()) return;
  if (!obj.is_object()) {
    Log(std::string("event stream: Emit takes a JSON object, not a ") + obj.type_name() +
        "; wrap the value, e.g. {\"type\":…,\"value\":…}");
    return;
  }
  // The clock runs outside the lock so a clock that logs cannot deadlock.
  obj["t"] = clockT_ ? clockT_() : 0.0;
  obj["frame"] = clockFrame_ ? clockFrame_() : 0LL;
  std::shared_ptr<const ObserverList> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& [id, observer] : *observers) observer(obj);
  if (!IsWriting()) return;
  // Log text may hold any bytes; invalid UTF-8 becomes U+FFFD rather than an exception.
  std::string line = obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');

  std::string failure;
  {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
      const int error = errno;
      failure = "event stream: writing to \"" + path_ + "\" failed: " + std::strerror(error) +
                "; stream closed";
      open_.store(false, std::memory_order_release);
      if (ownsFile_) std::fclose(file_);
      file_ = nullptr;
    }
  }
  // Logged after closing, so this line cannot come back here.
  if (!failure.empty()) Log(failure);
}

EventStream& Events() {
  // Never destroyed: Log may run during static destruction. stdio flushes at exit anyway.
  static EventStream* events = new EventStream;
  return *events;
}

}  // namespace bd
