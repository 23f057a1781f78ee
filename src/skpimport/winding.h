// SPDX-License-Identifier: MIT
// Which way a written triangle turns. The model's vertex normals say which way a face looks:
// they stay right where the winding does not (definitions wound for a mirrored placement,
// old exports whose triangles run against their normals), and hosts cull by the winding
// and shade by the normals. So a triangle whose corners turn the other way round its
// normals is written with two corners traded; one whose normals decide nothing keeps the
// order it came in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/scene_records.h"

namespace tavrin::skpimport {

enum class Turn {
  kWithNormals,     // (b - a) x (c - a) points the way of the normals
  kAgainstNormals,  // it points the other way
  kUndecided,       // no area, an index out of range, or normals that decide nothing
};

// How the corners `triangle` (indices into `records`, `count` entries) turn round their
// normals. Each corner whose normal is finite and clearly off the triangle's plane votes
// for the side it points to; the larger vote decides, a tie decides nothing.
Turn TurnOf(const fileio::VertexRecord* records, std::size_t count,
            const std::uint32_t triangle[3]);

// Trades the second and third corners of both triples of `triangle` when its front triple
// turns against its normals (the back triple is the same triangle seen from behind, so it
// changes with it). True when it traded them.
bool OrientToNormals(const fileio::VertexRecord* records, std::size_t count,
                     fileio::TriangleRecord* triangle);

}  // namespace tavrin::skpimport
