#include "ui/station/LineBuffer.h"

namespace torva::ui::station {

void LineBuffer::Feed(std::string_view bytes, const LineSink& sink) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!dropping_) {
      partial_.append(piece.substr(0, longest_ - partial_.size()));
      if (partial_.size() >= longest_ && end == std::string_view::npos) {
        sink(partial_);
        partial_.clear();
        dropping_ = true;
      }
    }
    if (end == std::string_view::npos) return;
    if (!dropping_) sink(partial_);
    partial_.clear();
    dropping_ = false;
    bytes.remove_prefix(end + 1);
  }
}

void LineBuffer::Finish(const LineSink& sink) {
  if (!partial_.empty()) sink(partial_);
  partial_.clear();
  dropping_ = false;
}

}  // namespace torva::ui::station
