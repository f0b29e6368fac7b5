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
#include <map>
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

// The frames a file holds as a reader finds them: after a failed write, the encoder's count
// includes frames still in its buffers and in a cluster or fragment that never reached the
// file.
long framesInFile(const std::string& path) {
  // The damage at the end is expected; the reader's complaints about it are not news.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) {
    av_log_set_level(level);
    return 0;
  }
  long count = 0;
  AVPacket* packet = av_packet_alloc();
  while (packet && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == 0 && !(packet->flags & AV_PKT_FLAG_CORRUPT)) ++count;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  av_log_set_level(level);
  return count;
}

}  // namespace

std::string videoRefusal(const std::string& path) {
  if (kindOf(path) == Kind::None)
    return path +
           ": not a kind of video this program writes; end the name in .mp4 or .mkv (H.264), "
           ".webm (VP9) or .y4m (YUV4MPEG2), or give - for a YUV4MPEG2 stream on standard output";
  struct stat status;
  if (path != "-" && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    return path + " is a directory; give the video a file's name";
  if (isTerminal(path))
    return (path == "-" ? std::string("standard output") : path) +
           " is a terminal, and a video is binary data; give a file name, or send it to a pipe "
           "(--video - | ffplay -)";
  return "";
}

struct VideoOutput::Encoder {
  ~Encoder() { release(); }

  // Set by open, then read by every thread.
  std::string path;    // as the user gave it
  std::string target;  // the file being written: path, or an mp4's partial name until finished
  Kind kind = Kind::None;
  int width = 0;
  int height = 0;
  bool fit = false;  // pictures of another size are fitted (fit.h), not stretched
  ScaleFilter filter = ScaleFilter::Sharp;
  size_t limit = queueLength;  // pictures between write and the file at once

  struct Item {
    long sequence = 0;
    std::shared_ptr<const FramePicture> image;
    int held = 0;
  };
  // A picture made ready for the writer: a frame of the stream in the encoder's format, or
  // a YUV4MPEG2 frame's bytes.
  struct Ready {
    int held = 0;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> bytes;
    bool ok = true;
    std::string why;
  };
  // A thread that fits and converts pictures; each has its own scaler, since one is not
  // safe to share.
  struct Preparer {
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> padded;  // a picture without the read slack, copied
    RgbImage fitted;              // a picture fitted into the video's size
    std::thread thread;
  };

  // Shared by the threads, under mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;     // waiting for a preparer
  std::map<long, Ready> ready;  // prepared, waiting for their turn
  std::vector<AVFrame*> spareFrames;
  std::vector<std::vector<uint8_t>> spareBytes;
  long nextSequence = 0;
  long nextWrite = 0;
  size_t inFlight = 0;  // queued, being prepared or ready, not yet in the file
  bool closing = false;
  bool failed = false;
  std::string error;
  long frames = 0;
  bool done = false;  // closed: only frames and path are still read

  std::vector<std::unique_ptr<Preparer>> preparers;
  std::thread writer;
  // The writer thread's own while it runs; the caller's before and after.
  Y4mWriter y4m;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  int64_t nextPts = 0;
  bool headerWritten = false;

  bool openAv(std::string& why);
  void start();
  bool prepare(Preparer& preparer, const FramePicture& picture, Ready& out);
  bool writeReady(Ready& item, std::string& why);
  bool sendFrame(const AVFrame* picture, std::string& why);
  bool finishAv(std::string& why);
  void runPreparer(Preparer& preparer);
  void runWriter();
  void stopThreads();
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
  packet = av_packet_alloc();
  if (!codec || !packet) {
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
  code = avio_open(&format->pb, target.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) {
    why = path + ": " + avError(code);
    return false;
  }
  // Written so a kill loses at most about half a second: the mp4 in self-contained
  // fragments behind an empty index (playable up to its last fragment, with no index at
  // the end to wait for), Matroska in clusters of that length, each flushed to the file
  // as it closes rather than when the output buffer happens to fill.
  AVDictionary* muxerOptions = nullptr;
  if (kind == Kind::Mp4) {
    av_dict_set(&muxerOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&muxerOptions, "frag_duration", "500000", 0);
  } else {
    av_dict_set(&muxerOptions, "cluster_time_limit", "500", 0);
  }
  av_dict_set(&muxerOptions, "flush_packets", "1", 0);
  code = avformat_write_header(format, &muxerOptions);
  av_dict_free(&muxerOptions);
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

bool VideoOutput::Encoder::prepare(Preparer& preparer, const FramePicture& picture,
                                   Ready& out) {
  const RgbImage* source = &picture.rgb();
  if (fit && (source->width != width || source->height != height)) {
    fitPicture(*source, width, height, filter, false, preparer.fitted, videoReadSlack);
    source = &preparer.fitted;
  }
  const RgbImage& image = *source;
  if (kind == Kind::Y4m) {
    y4m.convert(image, out.bytes);
    return true;
  }
  // Area averaging where the picture shrinks (a high-resolution render into a smaller
  // video); Lanczos where it grows, which keeps the font's strokes even where nearest
  // neighbour would double every fourth one.
  const bool shrinks = image.width >= width && image.height >= height;
  const int flags = (shrinks ? SWS_AREA : SWS_LANCZOS) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;
  preparer.scaler =
      sws_getCachedContext(preparer.scaler, image.width, image.height, AV_PIX_FMT_RGB24, width,
                           height, AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
  if (!preparer.scaler) {
    out.why = "cannot scale the pictures into the video";
    return false;
  }
  if (!out.frame) {
    out.frame = av_frame_alloc();
    if (out.frame) {
      out.frame->format = AV_PIX_FMT_YUV420P;
      out.frame->width = width;
      out.frame->height = height;
    }
    if (!out.frame || av_frame_get_buffer(out.frame, 0) < 0) {
      out.why = "out of memory for a video frame";
      return false;
    }
  }
  // The encoder may still hold the frame it was last sent in this buffer.
  if (av_frame_make_writable(out.frame) < 0) {
    out.why = "out of memory for a video frame";
    return false;
  }
  const uint8_t* pixels = image.pixels.data();
  if (image.pixels.capacity() < image.pixels.size() + videoReadSlack) {
    preparer.padded.assign(image.pixels.begin(), image.pixels.end());
    preparer.padded.resize(image.pixels.size() + videoReadSlack);
    pixels = preparer.padded.data();
  }
  const uint8_t* planes[1] = {pixels};
  const int strides[1] = {image.width * 3};
  sws_scale(preparer.scaler, planes, strides, 0, image.height, out.frame->data,
            out.frame->linesize);
  return true;
}

bool VideoOutput::Encoder::writeReady(Ready& item, std::string& why) {
  if (kind == Kind::Y4m) return y4m.writeConverted(item.bytes, item.held, why);
  // A constant 60 frames a second: a picture held n retraces is n frames of the stream.
  for (int i = 0; i < item.held; ++i) {
    item.frame->pts = nextPts++;
    if (!sendFrame(item.frame, why)) return false;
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

void VideoOutput::Encoder::runPreparer(Preparer& preparer) {
  for (;;) {
    Item item;
    Ready made;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return !queue.empty() || closing || failed; });
      if (failed || queue.empty()) return;
      item = std::move(queue.front());
      queue.pop_front();
      if (!spareFrames.empty()) {
        made.frame = spareFrames.back();
        spareFrames.pop_back();
      }
      if (!spareBytes.empty()) {
        made.bytes = std::move(spareBytes.back());
        spareBytes.pop_back();
      }
    }
    made.held = item.held;
    made.ok = prepare(preparer, *item.image, made);
    item.image.reset();
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready.emplace(item.sequence, std::move(made));
    }
    changed.notify_all();
  }
}

void VideoOutput::Encoder::runWriter() {
  for (;;) {
    Ready item;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] {
        return ready.count(nextWrite) != 0 || (closing && inFlight == 0) || failed;
      });
      if (failed || ready.count(nextWrite) == 0) return;
      item = std::move(ready[nextWrite]);
      ready.erase(nextWrite);
      ++nextWrite;
    }
    std::string why = item.why;
    const bool ok = item.ok && writeReady(item, why);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (item.frame) spareFrames.push_back(item.frame);
      if (!item.bytes.empty()) spareBytes.push_back(std::move(item.bytes));
      --inFlight;
      // The stream's own count: a failed write leaves only its whole frames behind.
      if (kind == Kind::Y4m) frames = y4m.frames();
      else if (ok) frames += item.held;
      if (!ok) {
        failed = true;
        error = why;
        queue.clear();
      }
    }
    changed.notify_all();
    if (!ok) return;
  }
}

void VideoOutput::Encoder::start() {
  // Fitting and converting a picture takes longer than encoding it at small sizes and about
  // as long at large ones; a few threads keep up with the drawing without crowding the
  // device's own workers (they wait for pictures when there are none).
  const int cores = cpus::cpusUsable();
  const size_t count = static_cast<size_t>(std::clamp(cores / 3, 1, 6));
  limit = queueLength + count;
  for (size_t i = 0; i < count; ++i) {
    preparers.push_back(std::make_unique<Preparer>());
    Preparer* preparer = preparers.back().get();
    preparer->thread = std::thread([this, preparer] { runPreparer(*preparer); });
  }
  writer = std::thread([this] { runWriter(); });
}

void VideoOutput::Encoder::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
  }
  changed.notify_all();
  for (auto& preparer : preparers)
    if (preparer->thread.joinable()) preparer->thread.join();
  if (writer.joinable()) writer.join();
}

void VideoOutput::Encoder::release() {
  stopThreads();
  for (auto& preparer : preparers) sws_freeContext(preparer->scaler);
  preparers.clear();
  for (auto& [sequence, item] : ready) av_frame_free(&item.frame);
  ready.clear();
  for (AVFrame*& spare : spareFrames) av_frame_free(&spare);
  spareFrames.clear();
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
  // An mp4 carries the partial name until it is finished, so a killed run leaves no file
  // that looks complete; its fragments still play up to the last one written (readers
  // find the kind by its contents). Matroska and YUV4MPEG2 are written in place.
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
  encoder->start();
  encoder_ = std::move(encoder);
  return true;
}

bool VideoOutput::write(std::shared_ptr<const FramePicture> image, int held, std::string& error) {
  if (!isOpen()) return false;
  if (held < 1) return true;
  Encoder& e = *encoder_;
  std::unique_lock<std::mutex> lock(e.mutex);
  e.changed.wait(lock, [&] { return e.inFlight < e.limit || e.failed; });
  if (e.failed) {
    error = e.error;
    return false;
  }
  ++e.inFlight;
  e.queue.push_back({e.nextSequence++, std::move(image), held});
  lock.unlock();
  e.changed.notify_all();
  return true;
}

bool VideoOutput::close(std::string& error) {
  if (!encoder_ || encoder_->done) return true;
  Encoder& e = *encoder_;
  e.done = true;
  e.stopThreads();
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
  if (!ok) {
    const long held = framesInFile(e.target);
    std::lock_guard<std::mutex> lock(e.mutex);
    e.frames = held;
  }
  // A fragmented mp4 plays up to its last whole fragment even when its end could not be
  // written, so after a failure it is kept under its name as Matroska is.
  if (e.target != e.path && (finished || e.frames > 0) &&
      std::rename(e.target.c_str(), e.path.c_str()) != 0) {
    if (ok) error = e.path + ": " + std::strerror(errno);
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
