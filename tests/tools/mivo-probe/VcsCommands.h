#pragma once

// mivo-probe vcs-status --git|--svn PATH: the badge kind of a file or folder
// (0 no status, 2 unversioned, 3 normal, 4 added, 8 modified, 10
// conflicted, 11 ignored, ...) through libgit2 or the first Subversion
// client plug-in found. Answers -1 when argv is not this command.
int vcsStatusCommand(int argc, char** argv);
