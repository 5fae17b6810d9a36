#pragma once

// The whole scan tree: every kind of node, the retire list and the
// tree-freeing threads. The sharing rules are at the top of
// core/FileSystemNode.h.

#include "core/DirNode.h"
#include "core/FileGroupNode.h"
#include "core/FileNode.h"
#include "core/FileSystemNode.h"
#include "core/FixedDrivesNode.h"
#include "core/GroupNode.h"
#include "core/NodeArena.h"
#include "core/NodeList.h"
#include "core/NodeLock.h"
#include "core/RetireList.h"
#include "core/RootNode.h"
#include "core/TreeFreeingThread.h"
