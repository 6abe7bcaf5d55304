#pragma once

#include <functional>

#include "Host/JSONReader.h"
#include "Shared/Recording/Container/ContainerReader.h"
#include "Shared/Recording/RecordingFrame.h"

namespace ZeltoTouch::RecordingContainer {

// Reads a container's text from its start into a handler, as readJSON does.
using JSONPass = std::function<bool(JSONEventHandler&)>;

// Reads a container of any version, in any form, with the errors of migrate() and of the frame
// rules, in their order; but never as a tree of the whole text. It builds the frames' elements one
// at a time, so memory holds the frames read and the element being read, in the pass that checks
// the text is JSON and finds its version; only when the root names its frames before its version
// (or names either twice) does it take a second pass for the frames. What it builds is charged to
// `budget`; once that is spent it stops, with part of the frames, and leaves the refusal to the
// caller.
ContainerFacts readGeneral(const JSONPass& pass, RecordingFrameList& frames, MemoryBudget& budget);

}  // namespace ZeltoTouch::RecordingContainer
