#pragma once
// Managed states: one shared object per type, registered once and looked up by type for the life
// of the process (the preferences, the viewers, the hub...). Registration and look-up are
// thread-safe; the states guard their own contents.

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace pemrow::shell {

class States {
 public:
  // Registers `state` under its type; a second registration of the same type is refused (false).
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard guard(lock_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The registered state of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard guard(lock_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex lock_;
  std::map<std::type_index, std::any> states_;
};

}  // namespace pemrow::shell
