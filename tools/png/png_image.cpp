#include "png_image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <random>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// libpng reports errors through a callback that must not return: it jumps
// back to the setjmp of the call, with the text kept here.
struct PngErrors {
    std::string text;
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    errors->text = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Where libpng's bytes go, and the system's error number of the first write
// that failed: libpng itself only says "Write Error".
struct PngOutput {
    std::FILE* file;
    int failedErrno;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, output->file) != length) {
        output->failedErrno = errno;
        png_error(png, "write failed");
    }
}

void flush_bytes(png_structp png) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fflush(output->file) != 0) {
        output->failedErrno = errno;
        png_error(png, "write failed");
    }
}

// Everything that can fail in libpng runs here, in a frame without C++
// objects that need destroying, since longjmp would skip their destructors.
bool encode(PngOutput& output, const RgbImage& image, png_bytep* rows, PngErrors& errors) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (png == nullptr) {
        errors.text = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (errors.text.empty())
            errors.text = "out of memory";
        return false;
    }
    png_set_write_fn(png, &output, write_bytes, flush_bytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decode(std::FILE* file, RgbImage& image, PngErrors& errors) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (png == nullptr) {
        errors.text = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (errors.text.empty())
            errors.text = "out of memory";
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        png_read_row(png, image.at(0, y), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// A new, empty file of a name no other file has, for `path`: the name is
// returned in `temporary`.
std::FILE* create_temporary(const std::string& path, std::string& temporary) {
#ifndef _WIN32
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix); // with its terminating zero
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return nullptr;
    temporary = name.data();
    // mkstemp makes the file readable by its owner only; a picture gets the
    // permissions any new file would.
    const mode_t mask = umask(0);
    umask(mask);
    std::FILE* file = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        const int saved = errno;
        close(fd);
        std::remove(temporary.c_str());
        errno = saved;
    }
    return file;
#else
    // "x": only a file that does not exist yet is created.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".partial-" + std::to_string(random());
        if (std::FILE* file = std::fopen(temporary.c_str(), "wbx"))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
#endif
}

// Writes `image` as PNG to a new temporary file for `path`.
bool write_temporary(const std::string& path, const RgbImage& image, std::string& temporary,
                     std::string& error) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.at(0, y));

    File file(create_temporary(path, temporary));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    PngOutput output = {file.get(), 0};
    PngErrors errors;
    bool ok = encode(output, image, rows.data(), errors);
    if (!ok)
        error = output.failedErrno != 0 ? std::strerror(output.failedErrno) : errors.text;
    // A full disk may only show when the buffered data goes out.
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

// Holds the folder's lock for the sets of other processes while it lives.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder) {
#ifndef _WIN32
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Without the lock (a file system that has none) the set still
        // goes in place; only other runs could then interleave theirs.
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
#else
        (void)folder;
#endif
    }
    ~FolderLock() {
#ifndef _WIN32
        if (fd_ >= 0)
            close(fd_);
#endif
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// Gives the old file at `path`, if there is one, a second name `kept`, so
// that it can be put back. A folder there is left alone: no picture can
// replace it, and its rename fails.
bool keep_old_file(const std::string& path, const std::string& kept, std::error_code& code) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, code);
    if (status.type() == std::filesystem::file_type::not_found) {
        code.clear();
        return false;
    }
    if (code || std::filesystem::is_directory(status))
        return false;
    std::filesystem::create_hard_link(path, kept, code);
    if (code) // a file system without hard links
        std::filesystem::copy_file(path, kept, code);
    return !code;
}

} // namespace

PngFileSet::PngFileSet(std::string folder) : folder_(std::move(folder)) {}

PngFileSet::~PngFileSet() {
    remove_files();
}

bool PngFileSet::write(const std::string& name, const RgbImage& image, std::string& error) {
    Entry entry;
    entry.path = (std::filesystem::path(folder_) / name).string();
    std::string reason;
    if (!write_temporary(entry.path, image, entry.temporary, reason)) {
        error = "cannot write " + entry.path + ": " + reason;
        return false;
    }
    entries_.push_back(entry);
    return true;
}

bool PngFileSet::commit(std::string& error) {
    const FolderLock lock(folder_.empty() ? "." : folder_);
    std::error_code code;
    for (Entry& entry : entries_) {
        const std::string kept = entry.temporary + ".old";
        if (keep_old_file(entry.path, kept, code))
            entry.kept = kept;
        if (code) {
            error = "cannot write " + entry.path + ": cannot keep the old file: " + code.message();
            remove_files();
            return false;
        }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::filesystem::rename(entries_[i].temporary, entries_[i].path, code);
        if (code) {
            error = "cannot write " + entries_[i].path + ": " + code.message();
            put_back(i, error);
            remove_files();
            return false;
        }
        entries_[i].temporary.clear();
    }
    remove_files(); // the old files' second names
    return true;
}

// The first `renamed` pictures replaced what was there: the old files go
// back, and where there was none the new picture goes.
void PngFileSet::put_back(std::size_t renamed, std::string& error) {
    for (std::size_t i = 0; i < renamed; ++i) {
        std::error_code code;
        if (entries_[i].kept.empty())
            std::filesystem::remove(entries_[i].path, code);
        else
            std::filesystem::rename(entries_[i].kept, entries_[i].path, code);
        if (code)
            error += "; " + entries_[i].path + " could not be put back: " + code.message();
        else
            entries_[i].kept.clear();
    }
}

void PngFileSet::remove_files() {
    for (const Entry& entry : entries_) {
        std::error_code ignored;
        if (!entry.temporary.empty())
            std::filesystem::remove(entry.temporary, ignored);
        if (!entry.kept.empty())
            std::filesystem::remove(entry.kept, ignored);
    }
    entries_.clear();
}

bool write_png(const std::string& path, const RgbImage& image, std::string& error) {
    const std::filesystem::path file(path);
    PngFileSet set(file.parent_path().string());
    return set.write(file.filename().string(), image, error) && set.commit(error);
}

bool read_png(const std::string& path, RgbImage& image, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    PngErrors errors;
    if (!decode(file.get(), image, errors)) {
        error = errors.text;
        return false;
    }
    return true;
}
