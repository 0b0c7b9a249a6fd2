// The manager's own: finds a block of the table by its name without
// comparing the name with every record. Not installed.

#ifndef GLSHADERMGR_NAME_INDEX_H
#define GLSHADERMGR_NAME_INDEX_H

#include "GlShaderMgr.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where each block name stands in shaderInfoList, so that a name is found
// without comparing it with every record: reading N blocks takes time in N,
// not N squared.
//
// The table is public, and callers empty it or edit its records between
// calls, so every public operation first holds the index against the table
// (bring_in_step): each record's name is compared with the name the index
// holds for that position, and the index is made afresh when the sizes or
// any name differ. A renamed record is then found under its new name, and
// only there. Within an operation the table changes only by the manager's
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

    // Gives the memory back too: an emptied table leaves no index behind.
    void clear();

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

// The index of GlShaderMgr::shaderInfoList.
NameIndex& block_index();

#endif
