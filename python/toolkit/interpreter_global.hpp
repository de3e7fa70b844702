// The binding's process-wide state that holds Python objects: one instance of
// a type per process, guarded by the interpreter lock. Made on first use,
// never destroyed (its objects may outlive the interpreter's finalisation, and
// releasing them then would touch a dead interpreter). At fork() the forking
// thread holds the interpreter lock, so no other thread is inside one: the
// child's copy is whole and usable as it stands. Workers never touch these.
// Every such table is listed in the README ("Process-wide state").
#pragma once

namespace brintel::python {

template <class T, class Tag = void>
T& interpreter_global() {
  static T& instance = *new T();
  return instance;
}

}  // namespace brintel::python
