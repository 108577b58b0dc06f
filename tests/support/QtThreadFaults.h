#pragma once

#include <QString>

namespace mivtest {

// Qt warns, and goes on, when an object is made on one thread with a parent
// living on another (a dialog, timer or model made by a worker for a
// window): the object is then made without its parent, and whoever destroys
// it races the thread it was made on. Each such warning fails the test that
// is running. Any thread.
void failOnQtThreadFault(const QString& message);

// Puts a Qt message handler in front of Qt's own that does the above; once,
// before the tests run.
void installQtThreadFaultCheck();

} // namespace mivtest
