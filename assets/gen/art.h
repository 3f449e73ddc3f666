// The pictures of the table, one drawing per manifest row.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "assets/gen/manifest.h"

namespace assetgen {

// Draws the row's picture and finishes it for its key kind: one image, or the frames of a
// .pps. False with a message when the generator has no drawing for the row.
bool DrawRow(const Row& row, std::vector<QImage>* frames, std::string* error);

}  // namespace assetgen
