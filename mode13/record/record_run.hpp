// What MODE13 run --record does around the run: mode13-record's Recording.
#pragma once

#include <stdint.h>

#include <memory>

#include "mode13/batch/run_verb.hpp"
#include "mode13/picture/enlargement.hpp"
#include "mode13/record/recorder.hpp"

namespace record {

// Whether this build has giflib, and so records GIFs.
#ifdef MODE13_RECORD_GIF
constexpr bool kBuiltWithGif = true;
#else
constexpr bool kBuiltWithGif = false;
#endif

class FileRecording final : public mode13::Recording {
  public:
    // Records GIFs only `with_gif` (a .gif says what to install otherwise);
    // `most_bytes` bounds the file.
    explicit FileRecording(bool with_gif, size_t most_bytes = kMostBytes)
        : with_gif_(with_gif), most_bytes_(most_bytes) {}

    int check(const mode13::RecordRequest& request) override;
    int start(const adapter::Drawing& drawing, batch::PictureObserver*& observer) override;
    int finish() override;

  private:
    enum class Format { Gif, Apng };
    mode13::RecordRequest request_;
    Format format_ = Format::Apng;
    picture::Enlargement enlargement_{1, 1};
    bool with_gif_;
    size_t most_bytes_;
    bool target_exists_ = false;
    uint64_t target_device_ = 0, target_inode_ = 0;
    std::unique_ptr<Recorder> recorder_;
};

}  // namespace record
