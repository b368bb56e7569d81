// LoadContext: where the loader is in a template file, the first error met, and the references
// waiting for the whole tree to exist.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bd {

class Object;

class LoadContext {
 public:
  explicit LoadContext(std::string file) : file_(std::move(file)) {}

  const std::string& file() const { return file_; }
  // JSON location of the value being read, as a JSON pointer ("/children/2/speed").
  std::string Location() const;
  void Push(std::string key) { pointer_.push_back(std::move(key)); }
  void Pop() { pointer_.pop_back(); }

  // Records the first error, as "file: /json/pointer: message".
  void Error(const std::string& message);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Asks for `path` (from the template root) to be resolved once the tree is built; the resolver
  // gets the object found there and returns an error message or "".
  void DeferRef(std::string path, std::function<std::string(Object*)> resolve);
  void ResolveRefs(Object* root);

 private:
  struct Pending {
    std::string path;
    std::string location;
    std::function<std::string(Object*)> resolve;
  };
  std::string file_;
  std::vector<std::string> pointer_;
  std::string error_;
  std::vector<Pending> pending_;
};

// Pushes a key for the lifetime of a scope.
class LoadScope {
 public:
  LoadScope(LoadContext& ctx, std::string key) : ctx_(ctx) { ctx_.Push(std::move(key)); }
  ~LoadScope() { ctx_.Pop(); }

 private:
  LoadContext& ctx_;
};

}  // namespace bd
