/*
 * Keeps a per-thread chain of open scopes, innermost first: constructing a scope pushes it,
 * destroying it pops it and hands its reasons to the nearest outer scope of the same reader.
 * Note() finds where a reason lands and what place prefixes it, and Add() keeps each reason once
 * and counts the overflow. Scopes must end in reverse order of opening, as stack objects do.
 */
#include "store/item_damage.h"

#include <algorithm>

thread_local ItemDamage* ItemDamage::s_current = nullptr;

ItemDamage::ItemDamage(const void* reader, std::string place)
    : m_reader(reader), m_place(std::move(place)), m_outer(s_current) {
    s_current = this;
}

ItemDamage::~ItemDamage() {
    // Popped first, so the walk below starts at the outer scope; scopes of other readers in
    // between are skipped.
    s_current = m_outer;
    if (m_reasons.empty()) return;
    for (ItemDamage* outer = m_outer; outer; outer = outer->m_outer)
        if (outer->m_reader == m_reader) {
            for (const std::string& r : m_reasons) outer->Add(r);
            outer->m_more += m_more;
            break;
        }
}

std::vector<std::string> ItemDamage::Reasons() const {
    std::vector<std::string> out = m_reasons;
    if (m_more) out.push_back("and " + std::to_string(m_more) + " more");
    return out;
}

void ItemDamage::Add(const std::string& reason) {
    // Duplicates are dropped before the cap, so with kMaxReasons 8 a ninth distinct reason makes
    // m_more 1 and Reasons() ends with "and 1 more".
    if (std::find(m_reasons.begin(), m_reasons.end(), reason) != m_reasons.end()) return;
    if (m_reasons.size() < kMaxReasons)
        m_reasons.push_back(reason);
    else
        ++m_more;
}

void ItemDamage::Note(const void* reader, const std::string& reason) {
    // Kept in the innermost scope, after the place of the innermost scope
    // that has one.
    ItemDamage* innermost = nullptr;
    // An inner scope without a place inside one with "attachment: " stores "attachment: " plus the
    // reason in the inner scope.
    for (ItemDamage* scope = s_current; scope; scope = scope->m_outer) {
        if (scope->m_reader != reader) continue;
        if (!innermost) innermost = scope;
        if (!scope->m_place.empty()) {
            innermost->Add(scope->m_place + reason);
            return;
        }
    }
    if (innermost) innermost->Add(reason);
}

bool ItemDamage::Watching(const void* reader) {
    for (const ItemDamage* scope = s_current; scope; scope = scope->m_outer)
        if (scope->m_reader == reader) return true;
    return false;
}

void MergeDamage(std::vector<std::string>& into, const std::vector<std::string>& more) {
    for (const std::string& r : more)
        if (std::find(into.begin(), into.end(), r) == into.end()) into.push_back(r);
}
