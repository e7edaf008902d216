// `NeverDestroyed<T>`: the one way to keep a static alive through the process's exit. Work
// still running on pool threads (and the progress display's redraw thread) may read a
// process-wide value while `exit` runs the destructors of statics; a value destroyed there
// would be read after its end. This holder builds its T in place, in its own storage, and never
// runs T's destructor, so the value outlives every other static. What T owns stays reachable,
// so leak checkers do not report it.
//
// Declare it as a function-local static, so that it is built at first use and the language's
// guarded initialisation makes other first callers wait for it:
//
//   const Table& table() {
//     static const os::NeverDestroyed<Table> table("name", 4);  // T("name", 4)
//     return *table;
//   }
//
// A braced list or a computed value goes in as one T, moved into place:
//
//   static const os::NeverDestroyed<std::set<std::string>> names({"a", "b"});
//   static const os::NeverDestroyed<Map> map([] { Map m; ...; return m; }());
//
// A const holder gives const access. Never write `static T& x = *new T(...)` instead:
// scripts/statics.sh refuses it.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace pelorand::os {

template <class T>
class NeverDestroyed {
 public:
  // T(args...), in place. A T whose constructor is private names this class its friend.
  template <class... Args>
    requires(!(sizeof...(Args) == 1 && (std::is_same_v<std::remove_cvref_t<Args>, NeverDestroyed> && ...)))
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  // A braced list (`({1, 2})`) or a T computed elsewhere, moved into place.
  explicit NeverDestroyed(T&& value) { ::new (static_cast<void*>(storage_)) T(std::move(value)); }

  // Neither copied nor moved. The copy is deleted for a non-const source, which leaves no
  // implicit `const&` one: a braced list, which cannot bind here, then has one constructor to go to.
  NeverDestroyed(NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  // Trivial, on purpose: the value is never destroyed, and no exit-time destructor is registered.
  ~NeverDestroyed() = default;

  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() noexcept { return *get(); }
  const T& operator*() const noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  const T* operator->() const noexcept { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace pelorand::os
