#pragma once
// A native path as an absolute one: a relative path is taken from the
// working folder; "." and ".." and doubled slashes are taken out by the
// text alone (no symbolic link is followed), and no trailing slash is kept
// but the root's. Empty when the working folder cannot be had.
#include <string>
#include <string_view>

std::string trel_AbsoluteNativePath(std::string_view path);
