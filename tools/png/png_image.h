// RGB images and PNG files, through libpng.

#ifndef VANTOREL_PNG_IMAGE_H
#define VANTOREL_PNG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

// 8-bit red, green and blue per pixel, rows from the top down.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 3 bytes

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3) {}

    std::uint8_t* at(int x, int y) {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

// PNG files that take their places in one folder together, so that the folder
// never holds some new pictures beside old ones:
//
//   PngFileSet pictures("gallery");
//   if (!pictures.write("a.png", a, error) || !pictures.write("b.png", b, error) ||
//       !pictures.commit(error))
//       ... error is "cannot write gallery/b.png: No space left on device"
//
// write() puts each picture into a new file beside its final name, under a
// temporary name that no one else uses (NAME.partial-XXXXXX), so that runs
// writing the same folder at once never share one. commit() then renames
// them all to their final names, one set at a time per folder (sets of other
// processes wait; POSIX only). Until commit, nothing under a final name
// changes. When a rename fails part-way, the pictures already replaced are
// put back as they were (each old file is kept under a second name until
// the set is in place), so a failed set leaves the folder as it found it.
// Whatever a set wrote and did not put in place is removed when it goes.
class PngFileSet {
  public:
    explicit PngFileSet(std::string folder);
    ~PngFileSet();
    PngFileSet(const PngFileSet&) = delete;
    PngFileSet& operator=(const PngFileSet&) = delete;

    // Writes `image` under a temporary name for the file `name` of the
    // folder. Returns false, with "cannot write FILE: REASON" in `error`
    // (the system's reason where it gave one), when that fails.
    bool write(const std::string& name, const RgbImage& image, std::string& error);

    // Puts every picture written under its final name. Returns false, with
    // the same form of message, when one cannot take its place.
    bool commit(std::string& error);

  private:
    struct Entry {
        std::string path;      // the final name
        std::string temporary; // where it was written
        std::string kept;      // the old file's second name, during commit
    };
    void put_back(std::size_t renamed, std::string& error);
    void remove_files();

    std::string folder_;
    std::vector<Entry> entries_;
};

// Writes one picture as a set of its own: `path` holds either its old file or
// the complete new one, never a part.
bool write_png(const std::string& path, const RgbImage& image, std::string& error);

// Reads a PNG file into an RGB image (alpha dropped, gray expanded). Returns
// false, with the reason in `error`, when the file cannot be read as PNG.
bool read_png(const std::string& path, RgbImage& image, std::string& error);

#endif
