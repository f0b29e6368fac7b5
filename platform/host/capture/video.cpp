// The video file: the kind chosen by the name, and an encoder thread fed by a short queue,
// so converting and compressing frame N overlaps the drawing of frame N + 1.
#include "platform/cpus.h"
#include "platform/host/capture/fit.h"
#include "platform/host/capture/image.h"
#include "platform/host/capture/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>


namespace {

enum class Kind { None, Y4m, Mp4, Mkv, Webm };

Kind kindOf(const std::string& path) {
  if (path == "-") return Kind::Y4m;
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Kind::None;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "y4m") return Kind::Y4m;
  if (extension == "mp4") return Kind::Mp4;
  if (extension == "mkv") return Kind::Mkv;
  if (extension == "webm") return Kind::Webm;
  return Kind::None;
}

bool isTerminal(const std::string& path) {
  if (path == "-") return isatty(STDOUT_FILENO) == 1;
  // A terminal named by its device file (/dev/tty, /dev/pts/N).
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = isatty(fd) == 1;
  ::close(fd);
  return terminal;
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Frames waiting for the encoder: enough to ride out a slow keyframe, few enough that a
// scale-8 run does not hold a gigabyte of pictures.
constexpr size_t queueLength = 3;

}  // namespace

std::string videoRefusal(const std::string& path) {
  if (kindOf(path) == Kind::None)
    return path +
           ": not a kind of video this program writes; end the name in .mp4 or .mkv (H.264), "
           ".webm (VP9) or .y4m (YUV4MPEG2), or give - for a YUV4MPEG2 stream on standard output";
  if (isTerminal(path))
    return (path == "-" ? std::string("standard output") : path) +
           " is a terminal, and a video is binary data; give a file name, or send it to a pipe "
           "(--video - | ffplay -)";
  return "";
}

struct VideoOutput::Encoder {
  ~Encoder() { release(); }

  // Set by open, then read by both threads.
  std::string path;    // as the user gave it
  std::string target;  // the file being written: path, or an mp4's partial name until finished
  Kind kind = Kind::None;
  int width = 0;
  int height = 0;
  bool fit = false;  // pictures of another size are fitted (fit.h), not stretched
  ScaleFilter filter = ScaleFilter::Sharp;

  struct Item {
    std::shared_ptr<const RgbImage> image;
    int held = 0;
  };
  // Shared by the two threads, under mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;
  bool closing = false;
  bool failed = false;
  std::string error;
  long frames = 0;
  std::thread thread;
  bool done = false;  // closed: only frames and path are still read

  // The encoder thread's own while it runs; the caller's before and after.
  Y4mWriter y4m;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> padded;  // a picture without the read slack, copied
  RgbImage fitted;              // a picture fitted into the video's size
  int64_t nextPts = 0;
  bool headerWritten = false;

  bool openAv(std::string& why);
  bool encodeItem(const Item& item, std::string& why);
  bool sendFrame(const AVFrame* picture, std::string& why);
  bool finishAv(std::string& why);
  void run();
  void release();
};

bool VideoOutput::Encoder::openAv(std::string& why) {
  const char* muxer = kind == Kind::Mp4 ? "mp4" : kind == Kind::Mkv ? "matroska" : "webm";
  int code = avformat_alloc_output_context2(&format, nullptr, muxer, target.c_str());
  if (code < 0 || !format) {
    why = std::string("no ") + muxer + " writer in this FFmpeg: " + avError(code);
    return false;
  }
  const bool vp9 = kind == Kind::Webm;
  const AVCodec* encoder = avcodec_find_encoder_by_name(vp9 ? "libvpx-vp9" : "libx264");
  if (!encoder) encoder = avcodec_find_encoder(vp9 ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
  if (!encoder) {
    why = std::string("this FFmpeg has no ") + (vp9 ? "VP9" : "H.264") + " encoder";
    return false;
  }
  codec = avcodec_alloc_context3(encoder);
  frame = av_frame_alloc();
  packet = av_packet_alloc();
  if (!codec || !frame || !packet) {
    why = "out of memory for the encoder";
    return false;
  }
  codec->width = width;
  codec->height = height;
  codec->time_base = AVRational{1, 60};
  codec->framerate = AVRational{60, 1};
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // Square pixels, said outright: the picture keeps 4:3 inside the frame, and a player
  // left to guess may stretch a 16:9 frame of it otherwise.
  codec->sample_aspect_ratio = AVRational{1, 1};
  codec->gop_size = 120;  // a keyframe every two seconds, for seeking
  // What the scaler produces: studio-range BT.601 from sRGB pictures.
  codec->colorspace = AVCOL_SPC_SMPTE170M;
  codec->color_range = AVCOL_RANGE_MPEG;
  codec->color_primaries = AVCOL_PRI_BT709;
  codec->color_trc = AVCOL_TRC_IEC61966_2_1;
  if (vp9) {
    // Constant quality at the encoder's quick real-time setting: VP9's default speed is
    // many times slower than the demo draws.
    codec->bit_rate = 0;
    av_opt_set(codec->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(codec->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(codec->priv_data, "row-mt", 1, 0);
    av_opt_set_int(codec->priv_data, "crf", 30, 0);
  } else {
    av_opt_set(codec->priv_data, "preset", "veryfast", 0);
    av_opt_set(codec->priv_data, "crf", "18", 0);
  }
  // Half the cores at most, as for the PNGs: the encoder's default of one and a half
  // threads a core would crowd the device's own workers for little gain.
  codec->thread_count =
      static_cast<int>(std::clamp(cpus::cpusUsable() / 2, 1, 8));
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  code = avcodec_open2(codec, encoder, nullptr);
  if (code < 0) {
    why = std::string("cannot start the ") + encoder->name + " encoder: " + avError(code);
    return false;
  }
  stream = avformat_new_stream(format, nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
    why = "cannot set up the video stream";
    return false;
  }
  stream->time_base = codec->time_base;
  stream->sample_aspect_ratio = codec->sample_aspect_ratio;
  stream->avg_frame_rate = codec->framerate;
  stream->r_frame_rate = codec->framerate;
  frame->format = codec->pix_fmt;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) {
    why = "out of memory for a video frame";
    return false;
  }
  code = avio_open(&format->pb, target.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) {
    why = path + ": " + avError(code);
    return false;
  }
  code = avformat_write_header(format, nullptr);
  if (code < 0) {
    why = path + ": " + avError(code);
    return false;
  }
  headerWritten = true;
  return true;
}

bool VideoOutput::Encoder::sendFrame(const AVFrame* picture, std::string& why) {
  int code = avcodec_send_frame(codec, picture);
  if (code < 0) {
    why = path + ": the encoder refused a frame: " + avError(code);
    return false;
  }
  for (;;) {
    code = avcodec_receive_packet(codec, packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) {
      why = path + ": encoding failed: " + avError(code);
      return false;
    }
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    code = av_interleaved_write_frame(format, packet);
    if (code < 0) {
      why = path + ": " + avError(code);
      return false;
    }
  }
}

bool VideoOutput::Encoder::encodeItem(const Item& item, std::string& why) {
  const RgbImage* picture = item.image.get();
  if (fit && (picture->width != width || picture->height != height)) {
    fitPicture(*picture, width, height, filter, false, fitted, videoReadSlack);
    picture = &fitted;
  }
  const RgbImage& image = *picture;
  if (kind == Kind::Y4m) return y4m.write(image, item.held, why);
  // Area averaging where the picture shrinks (a high-resolution render into a smaller
  // video); Lanczos where it grows, which keeps the font's strokes even where nearest
  // neighbour would double every fourth one.
  const bool shrinks = image.width >= width && image.height >= height;
  const int flags = (shrinks ? SWS_AREA : SWS_LANCZOS) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;
  scaler = sws_getCachedContext(scaler, image.width, image.height, AV_PIX_FMT_RGB24, width,
                                height, AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
  if (!scaler) {
    why = "cannot scale the pictures into the video";
    return false;
  }
  if (av_frame_make_writable(frame) < 0) {
    why = "out of memory for a video frame";
    return false;
  }
  const uint8_t* pixels = image.pixels.data();
  if (image.pixels.capacity() < image.pixels.size() + videoReadSlack) {
    padded.assign(image.pixels.begin(), image.pixels.end());
    padded.resize(image.pixels.size() + videoReadSlack);
    pixels = padded.data();
  }
  const uint8_t* source[1] = {pixels};
  const int sourceStride[1] = {image.width * 3};
  sws_scale(scaler, source, sourceStride, 0, image.height, frame->data, frame->linesize);
  // A constant 60 frames a second: a picture held n retraces is n frames of the stream.
  for (int i = 0; i < item.held; ++i) {
    frame->pts = nextPts++;
    if (!sendFrame(frame, why)) return false;
  }
  return true;
}

bool VideoOutput::Encoder::finishAv(std::string& why) {
  if (!headerWritten) return false;
  headerWritten = false;
  bool ok = sendFrame(nullptr, why);
  const int code = av_write_trailer(format);
  if (code < 0 && ok) {
    why = path + ": " + avError(code);
    ok = false;
  }
  if (avio_closep(&format->pb) < 0 && ok) {
    why = path + ": the file could not be closed";
    ok = false;
  }
  return ok;
}

void VideoOutput::Encoder::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return !queue.empty() || closing; });
      if (queue.empty()) return;
      item = std::move(queue.front());
      queue.pop_front();
    }
    changed.notify_all();
    std::string why;
    const bool ok = encodeItem(item, why);
    std::lock_guard<std::mutex> lock(mutex);
    if (!ok) {
      failed = true;
      error = why;
      queue.clear();
      changed.notify_all();
      return;
    }
    frames += item.held;
  }
}

void VideoOutput::Encoder::release() {
  if (thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    changed.notify_all();
    thread.join();
  }
  sws_freeContext(scaler);
  scaler = nullptr;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  if (format) {
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    format = nullptr;
  }
}

VideoOutput::VideoOutput() = default;

VideoOutput::~VideoOutput() {
  std::string ignored;
  close(ignored);
}

bool VideoOutput::open(const std::string& path, int width, int height, std::string& error,
                       const VideoFit& fit) {
  std::string ignored;
  close(ignored);
  encoder_.reset();
  error = videoRefusal(path);
  if (!error.empty()) return false;
  // The encoders' own statistics would bury the program's messages.
  av_log_set_level(AV_LOG_ERROR);
  auto encoder = std::make_unique<Encoder>();
  encoder->path = path;
  encoder->kind = kindOf(path);
  encoder->fit = fit.sizeGiven || encoder->kind != Kind::Y4m;
  encoder->filter = fit.filter;
  // 4:2:0 needs even sizes.
  encoder->width = width & ~1;
  encoder->height = height & ~1;
  // An mp4 cannot be played before its index, written last; until then it carries the
  // partial name, so a killed run leaves no file that looks complete. Matroska and
  // YUV4MPEG2 play up to their last whole frame and are written in place.
  encoder->target = encoder->kind == Kind::Mp4 ? partialName(path) : path;
  const bool ok = encoder->kind == Kind::Y4m
                      ? encoder->y4m.open(path, encoder->width, encoder->height, error)
                      : encoder->openAv(error);
  if (!ok) {
    if (encoder->kind != Kind::Y4m) {
      encoder->release();
      ::unlink(encoder->target.c_str());
    }
    return false;
  }
  Encoder* raw = encoder.get();
  encoder->thread = std::thread([raw] { raw->run(); });
  encoder_ = std::move(encoder);
  return true;
}

bool VideoOutput::write(std::shared_ptr<const RgbImage> image, int held, std::string& error) {
  if (!isOpen()) return false;
  if (held < 1) return true;
  Encoder& e = *encoder_;
  std::unique_lock<std::mutex> lock(e.mutex);
  e.changed.wait(lock, [&] { return e.queue.size() < queueLength || e.failed; });
  if (e.failed) {
    error = e.error;
    return false;
  }
  e.queue.push_back({std::move(image), held});
  lock.unlock();
  e.changed.notify_all();
  return true;
}

bool VideoOutput::close(std::string& error) {
  if (!encoder_ || encoder_->done) return true;
  Encoder& e = *encoder_;
  e.done = true;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.closing = true;
  }
  e.changed.notify_all();
  e.thread.join();
  bool ok = !e.failed;
  if (!ok) error = e.error;
  // Finished even after a failure, so what was written stays playable.
  std::string why;
  if (e.kind == Kind::Y4m) {
    if (!e.y4m.close(why) && ok) {
      error = why;
      ok = false;
    }
    return ok;
  }
  const bool finished = e.finishAv(why);
  if (!finished && ok) {
    error = why;
    ok = false;
  }
  e.release();
  if (finished && e.target != e.path && std::rename(e.target.c_str(), e.path.c_str()) != 0) {
    error = e.path + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

bool VideoOutput::isOpen() const { return encoder_ && !encoder_->done; }

long VideoOutput::frames() const {
  if (!encoder_) return 0;
  std::lock_guard<std::mutex> lock(encoder_->mutex);
  return encoder_->frames;
}

const std::string& VideoOutput::name() const {
  static const std::string none;
  return encoder_ ? encoder_->path : none;
}
