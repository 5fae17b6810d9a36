#pragma once

#include <QString>

// The translated caption of the fixed-drives root ("Local Drives"). Looked up
// on the first call and kept for the rest of the run, so it stays the same
// after a language change.
const QString& LocalDrivesCaption();
