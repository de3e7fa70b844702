// Every SKOS file of the corpus reads, and each collection read, written and
// read again keeps its concepts, labels and hierarchy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "skos/reader.hpp"
#include "skos/writer.hpp"

namespace {

using namespace brintel::skos;

constexpr std::string_view kBase = "http://localhost:8000/";

// The tree with every sibling list in the reader's order for a document
// written by the writer (sort order, then id), so that trees read from
// different documents compare equal when they hold the same hierarchy.
void normalise(SkosConcept& c) {
  std::vector<SkosConcept*> stack{&c};
  while (!stack.empty()) {
    SkosConcept* k = stack.back();
    stack.pop_back();
    if (!k->children) continue;
    std::stable_sort(k->children->begin(), k->children->end(), [](const SkosConcept& a, const SkosConcept& b) {
      const auto oa = a.sort_order.value_or(999), ob = b.sort_order.value_or(999);
      return oa != ob ? oa < ob : a.id < b.id;
    });
    for (SkosConcept& child : *k->children) stack.push_back(&child);
  }
}

SkosCollection normalised(SkosCollection c) {
  for (auto& [id, tree] : c.concepts) normalise(tree);
  return c;
}

std::size_t concept_count(const SkosCollection& c) {
  std::size_t n = 0;
  std::vector<const SkosConcept*> stack;
  for (const auto& [id, tree] : c.concepts) stack.push_back(&tree);
  while (!stack.empty()) {
    const SkosConcept* k = stack.back();
    stack.pop_back();
    ++n;
    if (k->children)
      for (const SkosConcept& child : *k->children) stack.push_back(&child);
  }
  return n;
}

TEST(SkosCorpus, EveryFileReadsAndEachCollectionSurvivesAWriteAndRead) {
  BRINTEL_CORPUS_OR_SKIP(dir, "arches/skos");
  const auto files = brintel::test::files_in(dir, ".xml");
  ASSERT_FALSE(files.empty()) << "no SKOS files under " << dir.string();
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto read = parse_skos_to_collections(brintel::test::slurp(file), kBase);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->empty());
    for (const SkosCollection& c : *read) {
      SCOPED_TRACE(c.id);
      auto again = parse_skos_to_collections(collection_to_skos_xml(c, kBase).value(), kBase);
      ASSERT_TRUE(again) << again.error();
      ASSERT_EQ(again->size(), 1u);
      const SkosCollection back = normalised(std::move(again->front()));
      const SkosCollection want = normalised(c);
      EXPECT_EQ(concept_count(back), concept_count(want));
      EXPECT_EQ(back.pref_labels, want.pref_labels);
      EXPECT_EQ(back.alt_labels, want.alt_labels);
      EXPECT_EQ(back.scope_notes, want.scope_notes);
      EXPECT_TRUE(back == want);
    }
  }
}

}  // namespace
