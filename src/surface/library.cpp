// SPDX-License-Identifier: MIT
// The shared library is the internal library as a whole; its exports are chosen by
// exports.map. Nothing runs when the library is loaded.
