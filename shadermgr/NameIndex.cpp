#include "NameIndex.h"

#include <functional>

namespace {

// The places of a fresh index; it doubles from there.
const std::size_t kFirstSlotCount = 16;

} // namespace

void NameIndex::bring_in_step(const std::vector<ShdrInfo>& table) {
    if (inStep_ && ends_.size() == table.size()) {
        std::size_t same = 0;
        while (same < table.size() && table[same].shaderName == name_at(same))
            ++same;
        if (same == table.size())
            return;
    }
    clear();
    inStep_ = false; // until every name is in, should memory run out
    for (const ShdrInfo& info : table)
        add(info.shaderName);
    inStep_ = true;
}

bool NameIndex::enter(std::string_view name) {
    if (find(name) != ends_.size())
        return false;
    inStep_ = false; // until the name is in, should memory run out
    add(name);
    inStep_ = true;
    return true;
}

void NameIndex::clear() {
    names_.clear();
    ends_.clear();
    hashes_.clear();
    slots_.clear();
    inStep_ = true;
}

void NameIndex::release() {
    std::string().swap(names_);
    std::vector<std::size_t>().swap(ends_);
    std::vector<std::size_t>().swap(hashes_);
    std::vector<std::size_t>().swap(slots_);
    inStep_ = true;
}

void NameIndex::add(std::string_view name) {
    hashes_.push_back(std::hash<std::string_view>()(name));
    names_ += name;
    ends_.push_back(names_.size());
    // The ninth name makes 18 exceed 16 slots, and grow goes 16, 32, 64, the first power of two
    // not below 36.
    if (2 * ends_.size() > slots_.size())
        grow();
    else
        place(ends_.size() - 1);
}

void NameIndex::place(std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashes_[position] & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        if (name_at(slots_[slot] - 1) == name_at(position))
            return; // the first record with a name is the one found
    }
    slots_[slot] = position + 1;
}

void NameIndex::grow() {
    std::size_t size = kFirstSlotCount;
    while (size < 4 * ends_.size())
        size *= 2;
    slots_.assign(size, 0);
    for (std::size_t position = 0; position < ends_.size(); ++position)
        place(position);
}
