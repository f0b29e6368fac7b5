# FFmpeg's libraries for the video files (mp4, mkv, webm), linked into the host.
pkg_check_modules(QV_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
target_link_libraries(qv_host PUBLIC PkgConfig::QV_FFMPEG)
