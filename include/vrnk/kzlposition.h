// POSITION: where an iteration over a list or a map stands. Null means no position.
#pragma once

using POSITION = void*;
