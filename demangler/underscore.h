// The build's leading-underscore setting: whether the compiler puts "_" in
// front of every C symbol. The filter program strips one from its input
// labels by default when it is set.
#pragma once

extern const bool prepends_underscore;
