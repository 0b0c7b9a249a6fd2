// The reader's own: finds a block of a GlBlockTable by its name without
// comparing the name with every record. Not installed.

#ifndef GLSHADERMGR_NAME_INDEX_H
#define GLSHADERMGR_NAME_INDEX_H

#include "GlShaderReader.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Where each block name stands in a table's records, so that a name is found
// without comparing it with every record: reading N blocks takes time in N,
// not N squared.
//
// The table is public, and callers empty it or edit its records between
// calls, so every public operation first holds the index against the table
// (bring_in_step): each record's name is compared with the name the index
// holds for that position, and the index is made afresh when the sizes or
// any name differ. A renamed record is then found under its new name, and
// only there. Within a read the table changes only by the reader's
// own appends, whose names it enters first (enter).
//
// The names are kept one after the other in one string and found through
// slots with linear probing, at most half full: no name costs an allocation
// of its own.
class NameIndex {
  public:
    void bring_in_step(const std::vector<ShdrInfo>& table);

    // The position of the first record with this name, or the table's size
    // when no record has it.
    std::size_t find(std::string_view name) const;

    // Enters the name of the record about to be appended to the table; false,
    // entering nothing, when a record has that name already. Should the
    // append then fail, the index covers one record more than the table, and
    // is made afresh when it is next brought in step.
    bool enter(std::string_view name);

    // Empties the index, keeping its memory for the names that come next:
    // a table emptied and read again costs no allocation here.
    void clear();

    // Empties the index and gives its memory back.
    void release();

  private:
    std::string_view name_at(std::size_t position) const;
    void add(std::string_view name); // the name of the next position
    void place(std::size_t position);
    void grow();

    std::string names_;               // every name, one after the other
    std::vector<std::size_t> ends_;   // where the name of each position ends in names_
    std::vector<std::size_t> hashes_; // the hash of each position's name
    std::vector<std::size_t> slots_;  // a position + 1, or 0; a power of two of them
    bool inStep_ = true;              // false while a change is half done
};

// Called for every name looked up: defined here, so that callers inline them.

inline std::size_t NameIndex::find(std::string_view name) const {
    if (slots_.empty())
        return ends_.size();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>()(name) & mask; slots_[slot] != 0;
         slot = (slot + 1) & mask) {
        if (name_at(slots_[slot] - 1) == name)
            return slots_[slot] - 1;
    }
    return ends_.size();
}

inline std::string_view NameIndex::name_at(std::size_t position) const {
    const std::size_t start = position == 0 ? 0 : ends_[position - 1];
    return std::string_view(names_).substr(start, ends_[position] - start);
}

#endif
