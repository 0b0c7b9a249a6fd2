/*
 * Looks up a path's type without opening it, and words a refusal for four of the types.
 */
#include "file_kind.h"

#include <filesystem>
#include <system_error>

std::string refuse_special_file(const std::string& path) {
    std::error_code error;
    const char* kind = nullptr;
    switch (std::filesystem::status(path, error).type()) {
    case std::filesystem::file_type::fifo:
        kind = "a FIFO";
        break;
    case std::filesystem::file_type::socket:
        kind = "a socket";
        break;
    case std::filesystem::file_type::character:
        kind = "a character device";
        break;
    case std::filesystem::file_type::block:
        kind = "a block device";
        break;
    // A missing path or a failed status() lands here too, as passing `error` keeps it from
    // throwing.
    default:
        return std::string();
    }
    return path + " is " + kind + ", not a file";
}
