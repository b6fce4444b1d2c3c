/*
 * The gate's three parts (the gate, each Handle and each queued call) share one block holding a
 * mutex, a condition variable and the open flag, so whichever part runs last still finds that
 * block alive. Work from other threads is queued to the context's thread and checks the flag again
 * when it runs. runAndWait blocks its caller until the work marks its waiter done or the gate
 * closes. Both close and the destructor clear the flag and wake every waiter.
 */
#include "ui/GuiGate.h"

#include <QMetaObject>
#include <QThread>

namespace vantor {

GuiGate::GuiGate(QObject* context) : context_(context), shared_(std::make_shared<Shared>()) {}

GuiGate::~GuiGate() {
    // A gate destroyed open would leave queued calls pointing at a dead context.
    std::lock_guard lock(shared_->mutex);
    shared_->open = false;
    shared_->answered.notify_all();
}

bool GuiGate::onGuiThread() const { return QThread::currentThread() == context_->thread(); }

bool GuiGate::isOpen() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->open;
}

void GuiGate::post(std::function<void()> work) {
    // On the GUI thread the work runs synchronously, with nothing queued.
    if (onGuiThread()) {
        if (isOpen())
            work();
        return;
    }
    handle().post(std::move(work));
}

GuiGate::Handle GuiGate::handle() const {
    Handle handle;
    handle.context_ = context_;
    handle.shared_ = shared_;
    return handle;
}

void GuiGate::Handle::post(std::function<void()> work) const {
    auto shared = shared_;
    // Posting under the lock: the owner cannot close the gate and destroy the context
    // between the check and the post, and a gate gone is closed.
    std::lock_guard lock(shared->mutex);
    if (!shared->open)
        return;
    QMetaObject::invokeMethod(
        context_,
        [shared, work = std::move(work)] {
            {
                std::lock_guard inner(shared->mutex);
                if (!shared->open)
                    return;
            }
            work();
        },
        Qt::QueuedConnection);
}

// Reached from call only off the GUI thread; on the GUI thread this wait would block the very
// thread the queued work needs.
bool GuiGate::runAndWait(std::shared_ptr<Waiter> waiter, std::function<void()> work) {
    auto shared = shared_;
    // A unique_lock, because the wait below releases the lock while it sleeps, which lets the
    // queued call take it.
    std::unique_lock lock(shared->mutex);
    if (!shared->open)
        return false;
    QMetaObject::invokeMethod(
        context_,
        [shared, waiter, work = std::move(work)] {
            {
                std::lock_guard inner(shared->mutex);
                if (!shared->open)
                    return;
            }
            work();
            // The lock is taken again after the work, so that setting done and notifying happen
            // under the mutex the waiter checks.
            std::lock_guard inner(shared->mutex);
            waiter->done = true;
            shared->answered.notify_all();
        },
        Qt::QueuedConnection);
    shared->answered.wait(lock, [&] { return waiter->done || !shared->open; });
    // False when the gate closed before the work finished; the caller then returns its fallback.
    return waiter->done;
}

void GuiGate::close() {
    std::lock_guard lock(shared_->mutex);
    shared_->open = false;
    shared_->answered.notify_all();
}

} // namespace vantor
