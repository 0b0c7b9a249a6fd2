/*
 * Makes a video by piping raw RGB frames into an ffmpeg child process; on Windows open, write and
 * finish only fail with a message. The calls run open, then write for each frame, then finish.
 * ffmpeg writes to a temporary file beside the wanted one, which takes the final name only after a
 * clean exit, so a failed run leaves an earlier video as it was. The pipe, process, message file
 * and temporary name are each reset to -1 or empty once given up, so abandon can follow any
 * outcome.
 */
#include "video_encoder.h"

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

const char* const kEncoder = "ffmpeg";

// The formats whose codec takes the RGB frames as they are; for the others
// the frames become 4:2:0, at an even size.
bool takes_rgb(const std::string& file) {
    std::string extension = std::filesystem::path(file).extension().string();
    // Lowered for ASCII letters alone, so "clip.GIF" matches in any locale.
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".gif";
}

} // namespace

#ifndef _WIN32

namespace {

// The last line that is not empty of what `fd` holds, from its start.
std::string last_line(int fd) {
    std::string text;
    char buffer[4096];
    // ffmpeg writes through a duplicate of this descriptor, which shares its offset, so reading
    // has to go back to the start.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    // Trailing line ends go first, or the search below would stop at the last one: "a\nb\n"
    // becomes "a\nb", which gives "b".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

// A new, empty file of a name no other file has, beside `file` and ending
// as it ends, so that ffmpeg chooses its format from the name as for
// `file`: DIR/NAME.partial-XXXXXX.EXT. Its name, or empty with errno set.
std::string make_temporary(const std::string& file) {
    const std::filesystem::path path(file);
    const std::string extension = path.extension().string();
    std::string pattern = (path.parent_path() / path.stem()).string() + ".partial-XXXXXX";
    pattern += extension;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps fills in the X's in place, hence the writable copy, and needs the length of what
    // follows them: 4 for ".mp4".
    const int fd = mkstemps(name.data(), static_cast<int>(extension.size()));
    if (fd < 0)
        return std::string();
    close(fd);
    return name.data();
}

} // namespace

bool VideoEncoder::open(const std::string& file, int width, int height, const std::string& rate,
                        std::string& error) {
    file_ = file;
    temporary_ = make_temporary(file);
    if (temporary_.empty()) {
        error = "cannot write " + file + ": " + std::strerror(errno);
        return false;
    }
    // A message file without a name: it goes when it is closed.
    std::FILE* messages = std::tmpfile();
    int ends[2] = {-1, -1};
    if (messages == nullptr || pipe(ends) != 0) {
        // The message is built before the clean-up, whose calls may change errno.
        error = "cannot start " + std::string(kEncoder) + ": " + std::strerror(errno);
        if (messages != nullptr)
            std::fclose(messages);
        abandon();
        return false;
    }
    messages_ = dup(fileno(messages));
    std::fclose(messages);
    // If ffmpeg inherited the write end of its own input, it would never see that input end, and
    // finish would wait for good. The copies made by dup2 in the child don't carry the flag.
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    fcntl(messages_, F_SETFD, FD_CLOEXEC);

    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> words = {kEncoder, "-hide_banner", "-nostats", "-loglevel",
                                      "error",  "-f",           "rawvideo", "-pixel_format",
                                      "rgb24",  "-video_size",  size,       "-framerate",
                                      rate,     "-i",           "pipe:0"};
    // 4:2:0 needs even sides, so odd ones are padded by a pixel: 1553 becomes ceil(776.5)*2 =
    // 1554.
    if (!takes_rgb(file))
        words.insert(words.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p"});
    // make_temporary has already created the file, so ffmpeg must be told to overwrite it.
    words.insert(words.end(), {"-y", temporary_});
    // These pointers lead into `words`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages_, STDERR_FILENO);
    pid_t pid = 0;
    // The error number is returned, not left in errno.
    const int failed = posix_spawnp(&pid, kEncoder, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this end still open here, a write after ffmpeg's exit could block on a full pipe
    // instead of failing.
    close(ends[0]);
    if (failed != 0) {
        close(ends[1]);
        error = "cannot make " + file + ": " +
                (failed == ENOENT
                     ? std::string(kEncoder) + " is not installed (no " + kEncoder + " on PATH)"
                     : "cannot start " + std::string(kEncoder) + ": " + std::strerror(failed));
        abandon();
        return false;
    }
    process_ = pid;
    input_ = ends[1];
    // An encoder that ends early makes the writes fail, not this program.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// A pipe may take only part of a frame, so the loop goes on from the bytes already taken. The
// error here is general; finish gives ffmpeg's own reason.
bool VideoEncoder::write(const RgbImage& frame, std::string& error) {
    const char* bytes = reinterpret_cast<const char*>(frame.pixels.data());
    for (std::size_t at = 0; at < frame.pixels.size();) {
        const ssize_t put = ::write(input_, bytes + at, frame.pixels.size() - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = std::string(kEncoder) + " took no more frames";
            return false;
        }
        at += static_cast<std::size_t>(put);
    }
    return true;
}

bool VideoEncoder::finish(std::string& error) {
    // Closing the pipe tells ffmpeg that the frames are over; waiting first would leave both
    // processes waiting for each other.
    close(input_);
    input_ = -1;
    int status = 0;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    // The process is reaped, and its number may be reused: abandon must not signal it.
    process_ = -1;
    const bool made = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (made && std::rename(temporary_.c_str(), file_.c_str()) == 0) {
        temporary_.clear();
        close(messages_);
        messages_ = -1;
        return true;
    }
    if (made) {
        error = "cannot write " + file_ + ": " + std::strerror(errno);
    } else {
        // ffmpeg names the file it was given: the name asked for is the one
        // to see.
        std::string said = last_line(messages_);
        // The search resumes after the inserted name, so a replacement is never searched again.
        for (std::size_t at = said.find(temporary_); at != std::string::npos;
             at = said.find(temporary_, at + file_.size()))
            said.replace(at, temporary_.size(), file_);
        error =
            std::string(kEncoder) + " could not make " + file_ + ": " +
            (said.empty() ? "it ended with status " + std::to_string(WEXITSTATUS(status)) : said);
    }
    abandon();
    return false;
}

// ffmpeg is stopped and reaped before its file is removed, so it can't still be writing it. A
// second call finds nothing left to do.
void VideoEncoder::abandon() {
    if (input_ >= 0)
        close(input_);
    input_ = -1;
    if (process_ > 0) {
        kill(static_cast<pid_t>(process_), SIGTERM);
        waitpid(static_cast<pid_t>(process_), nullptr, 0);
    }
    process_ = -1;
    if (messages_ >= 0)
        close(messages_);
    messages_ = -1;
    if (!temporary_.empty())
        std::remove(temporary_.c_str());
    temporary_.clear();
}

#else

// Naming takes_rgb here keeps it from counting as unused in this branch.
bool VideoEncoder::open(const std::string& file, int, int, const std::string&, std::string& error) {
    file_ = file;
    (void)takes_rgb;
    error = "cannot make " + file + ": videos are not in this build";
    return false;
}

bool VideoEncoder::write(const RgbImage&, std::string& error) {
    error = "videos are not in this build";
    return false;
}

bool VideoEncoder::finish(std::string& error) {
    error = "videos are not in this build";
    return false;
}

void VideoEncoder::abandon() {}

#endif

// After a successful finish this does nothing; otherwise it ends a running ffmpeg and removes the
// partial video.
VideoEncoder::~VideoEncoder() {
    abandon();
}
