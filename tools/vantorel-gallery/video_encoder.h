// Frames of RGB pixels made into a video file by the ffmpeg program (the
// distribution's), handed to it on its standard input as they are drawn:
//
//     VideoEncoder video;
//     if (!video.open("out.mp4", 600, 900, "30", error))
//         ... error: "cannot make out.mp4: ffmpeg is not installed (no ffmpeg on PATH)"
//     for (...)
//         if (!video.write(frame, error)) ...
//     if (!video.finish(error))
//         ... error: "ffmpeg could not make out.mp4: <its last message>"
//
// The container and the codec are those ffmpeg chooses for the file's name
// (.mp4, .mkv, .webm, .gif...), in 4:2:0 colour, which most players need,
// except for a GIF: so that every codec takes it, a frame of an odd width
// or height is given one more black column or row. ffmpeg writes a file of
// a name of its own beside FILE, which takes FILE's name only once ffmpeg
// has made it whole: a video that fails, or is abandoned (the encoder
// destroyed before finish), leaves nothing. POSIX only; elsewhere open()
// says that videos are not in the build.

#ifndef VANTOREL_VIDEO_ENCODER_H
#define VANTOREL_VIDEO_ENCODER_H

#include "png_image.h"

#include <string>

class VideoEncoder {
  public:
    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Starts ffmpeg on frames of `width` x `height` pixels, `rate` frames a
    // second (a number as ffmpeg reads it, "30" or "29.97"), for `file`.
    // False, with the reason in `error`, when it cannot be started.
    bool open(const std::string& file, int width, int height, const std::string& rate,
              std::string& error);
    // The next frame, of the size given to open(). False when ffmpeg takes
    // no more: finish() then says why.
    bool write(const RgbImage& frame, std::string& error);
    // Ends the video and waits for ffmpeg; true once `file` is in place.
    bool finish(std::string& error);

  private:
    void abandon();

    std::string file_, temporary_;
    int input_ = -1;    // ffmpeg's standard input
    int messages_ = -1; // a file holding what ffmpeg said on its standard error
    long process_ = -1;
};

#endif
