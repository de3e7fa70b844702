// Namespace prefixes bound in nested scopes, as XML declares them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "util/text_map.hpp"

namespace brintel::rdf {

// Prefix bindings in nested scopes, innermost last. Each prefix's innermost
// binding is found in constant time, however many are in scope: a binding
// remembers the one of the same prefix it hides, which comes back when it
// goes out of scope. Each binding carries a pointer to caller data (`Data`).
template <class Data>
class PrefixScope {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Binding {
    std::string prefix;
    std::string uri;
    Data* data = nullptr;
    std::size_t hidden = kNone;  // the binding of the same prefix this one hides
  };

  // The number of bindings made and not ended, to pass to unbind_to later.
  std::size_t size() const { return bindings_.size(); }
  void bind(std::string_view prefix, std::string_view uri, Data* data) {
    auto it = innermost_.find(prefix);
    if (it == innermost_.end()) it = innermost_.emplace(std::string(prefix), kNone).first;
    bindings_.push_back({std::string(prefix), std::string(uri), data, it->second});
    it->second = bindings_.size() - 1;
  }
  // The innermost binding of `prefix`, or null; valid until that binding ends.
  const Binding* find(std::string_view prefix) const {
    auto it = innermost_.find(prefix);
    return it == innermost_.end() || it->second == kNone ? nullptr : &bindings_[it->second];
  }
  // Ends the bindings made since size() was `mark`, innermost first.
  void unbind_to(std::size_t mark) {
    while (bindings_.size() > mark) {
      const Binding& b = bindings_.back();
      innermost_.find(b.prefix)->second = b.hidden;
      bindings_.pop_back();
    }
  }

 private:
  std::deque<Binding> bindings_;  // a deque: bindings stay in place while others come and go
  // Every prefix met, to its innermost binding in bindings_ or kNone. Prefixes
  // stay once met, so that a declaration repeated on many elements costs no
  // allocation.
  util::TextMap<std::size_t> innermost_;
};

}  // namespace brintel::rdf
