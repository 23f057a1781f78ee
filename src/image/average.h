// SPDX-License-Identifier: MIT
// The average colour of an image taken from a decode made for another sink (a reduction),
// so that an image that is reduced is decoded once; and what makes a load's colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"

namespace tavrin::image {

// Makes the average colours a load asks for. Without one, AverageColor does; a conversion
// hands in one whose decodes serve each image's reduction as well.
class ColorWork {
 public:
  virtual ~ColorWork() = default;
  // AverageColor's value for `bytes`, which the caller keeps alive and unchanged (the
  // loaded model holds them), so their address names the image. Safe on several threads.
  virtual bool Average(const std::string& bytes, std::uint8_t rgb[3]) = 0;
};

// While it lives, the loads started on this thread make their colours with `work`: the
// loader is reached through the model API, whose calls carry no such thing.
class ColorWorkScope {
 public:
  explicit ColorWorkScope(std::shared_ptr<ColorWork> work);
  ~ColorWorkScope();
  ColorWorkScope(const ColorWorkScope&) = delete;
  ColorWorkScope& operator=(const ColorWorkScope&) = delete;

 private:
  std::shared_ptr<ColorWork> previous_;
};
// The work of the innermost scope on this thread; null outside any.
std::shared_ptr<ColorWork> ColorWorkInScope();

// Watches a decode made for another sink and gives AverageColor's value from its rows
// where they are the rows the average takes (a full decode; a large JPEG's at 1/8 scale);
// otherwise, or when that decode stopped early, Result decodes as AverageColor does.
class AverageTap {
 public:
  AverageTap(const void* data, std::size_t size);
  ~AverageTap();
  AverageTap(const AverageTap&) = delete;
  AverageTap& operator=(const AverageTap&) = delete;

  // Whether a decode of the bytes with `options` gives the rows the average takes.
  bool Serves(const DecodeOptions& options) const;
  // The sink to decode into, with `*options` as changed here: the rows reach `sink` as
  // `options` asked (alpha dropped or not); the decode itself keeps alpha for the colour.
  // Valid while the tap lives; one decode per tap.
  RowSink* Watch(RowSink* sink, DecodeOptions* options);
  bool Result(std::uint8_t rgb[3]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::image
