#include "rdm/rdm_namespace.hpp"

#include "util/locked.hpp"

namespace brintel::rdm_namespace {

namespace {
// A process-wide table (listed in the README, "Process-wide state").
struct NamespaceTag;
using NamespaceSlot = std::optional<Uuid>;

util::Locked<NamespaceSlot>& namespace_slot() { return util::global<NamespaceSlot, NamespaceTag>(); }
}  // namespace

// A poisoned namespace drops writes silently (it reads as unset); a UUID is
// stored without allocating, so no write here can fail partway.
void set_rdm_namespace(const Uuid& ns) {
  (void)namespace_slot().write([&](NamespaceSlot& slot) { slot = ns; });
}

std::optional<Uuid> get_rdm_namespace() {
  return namespace_slot().read([](const NamespaceSlot& slot) { return slot; }, NamespaceSlot{});
}

void clear_rdm_namespace() {
  (void)namespace_slot().write([](NamespaceSlot& slot) { slot.reset(); });
}

std::expected<Uuid, std::string> parse_rdm_namespace(std::string_view ns) {
  if (ns.starts_with("http://") || ns.starts_with("https://")) return text::uuid_v5(text::kUrlNamespace, ns);
  auto u = text::parse_uuid(ns);
  if (u) return *u;
  std::string m = "Invalid namespace: expected UUID or URL (http/https), got: ";
  m += ns;
  m += " (";
  m += u.error();
  m += ')';
  return std::unexpected(std::move(m));
}

Uuid generate_collection_uuid(const Uuid& ns, std::string_view name) {
  std::string n = "collection/";
  n += name;
  return text::uuid_v5(ns, n);
}

Uuid generate_concept_uuid(const Uuid& collection_id, std::string_view label) {
  return text::uuid_v5(collection_id, label);
}

const Uuid& value_namespace() {
  static const Uuid ns = text::uuid_v5(text::kUrlNamespace, "value");
  return ns;
}

Uuid generate_value_uuid(std::string_view concept_id, std::string_view value, std::string_view language) {
  std::string n;
  n.reserve(concept_id.size() + value.size() + language.size() + 12);
  n += concept_id;
  n += "/prefLabel/";
  n += value;
  n += '/';
  n += language;
  return text::uuid_v5(value_namespace(), n);
}

std::string labels_to_deterministic_string(const std::map<std::string, std::string>& labels) {
  // std::map orders std::string keys by unsigned byte comparison.
  std::string out;
  bool first = true;
  for (const auto& [lang, label] : labels) {
    if (!first) out.push_back('|');
    first = false;
    out += lang;
    out.push_back(':');
    out += label;
  }
  return out;
}

}  // namespace brintel::rdm_namespace
