#pragma once

#include <QString>
#include <QtGlobal>

class QProcess;

namespace qh::platform {

// Makes the process started next a child that ends with this one: its standard input and
// output go to the null device (an inherited pipe would stay open after this process ends),
// it inherits no other descriptor of ours, and on Linux it gets SIGTERM when this process
// dies, however it dies.
void endWithThisProcess(QProcess &process);

// Ends a child that may still run: asks it to end, and kills it if it has not within 3 s.
void endChild(QProcess &process);

// Starts `process` on its own, to outlive this one. Its standard streams are the null device
// and it inherits no other descriptor of ours, so it can hold no pipe of this process open
// (a caller reading our output would otherwise wait for it to end). False if it did not start.
// With errorFile, its standard error goes there instead (to say why a start failed).
bool startOnItsOwn(QProcess &process, qint64 *pid = nullptr, const QString &errorFile = {});

// The watch a started helper keeps on the process that started it. A child is watched by its
// parent's id as seen by the child, which a reused id cannot fake; a helper that is not the
// child of `parent` can only ask whether that id is still in use.
class ParentWatch {
public:
    explicit ParentWatch(long long parent);
    // False once the parent is known to have ended.
    bool parentAlive() const;
    bool isChild() const { return _child; }

private:
    long long _parent;
    bool _child;
};

} // namespace qh::platform
