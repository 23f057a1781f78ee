// SPDX-License-Identifier: MIT
// The scale a material's texture is drawn at (repeats per inch along s and t), gathered
// face by face as the faces are committed: faces whose scales agree within 1 % form one
// cluster, and the texture takes the area-weighted scale of the cluster of largest area, so
// that a few faces with positioned (stretched) textures do not pull it away.
#pragma once

#include <array>
#include <cstddef>

#include "model/model.h"

namespace tavrin::collada {

class TextureScale {
 public:
  // Notes the texture coordinates `stq` (front or back) of one face, each face in its own
  // frame; its triangles' |grad s| and |grad t| per inch, weighted by their area.
  void AddFace(const model::Face& face, bool back);
  // The scale of the largest cluster so far; false before any face had one.
  bool Result(double* s, double* t) const;

 private:
  struct Cluster {
    double area = 0, s = 0, t = 0;  // s and t summed weighted by area
  };
  void Add(double s, double t, double area);

  // Real materials hold a handful of scales; past this many, a face joins only by
  // displacing the smallest cluster (bounded memory per material).
  static constexpr std::size_t kMaxClusters = 16;
  std::array<Cluster, kMaxClusters> clusters_{};
  std::size_t count_ = 0;
};

}  // namespace tavrin::collada
