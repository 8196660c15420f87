#include "platform/trelEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The waiter owns the event and destroys it as soon as it sees it set, as a
// thread does whose last act is to wait for its release, or a process that
// ends once a thread has said it is done. The setter must not touch the
// event after that point (under ThreadSanitizer a late touch is reported as
// a race with the destruction, whichever thread comes first in time).
TEST(trelEvent, AWaiterMayDestroyTheEventAsSoonAsItSeesItSet)
{
    struct Case {
        bool manualReset;
        bool polling; // sees it set through IsSet rather than Wait
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manualReset << ", polling " << c.polling);
        for (int round = 0; round < 200; ++round) {
            auto* event = new trelEvent(c.manualReset, false);
            std::atomic<bool> seen{false};
            std::thread waiter([event, &seen, polling = c.polling] {
                if (polling) {
                    while (!event->IsSet())
                        std::this_thread::yield();
                } else {
                    event->Wait();
                }
                delete event;
                seen = true;
            });
            event->Set();
            waiter.join();
            ASSERT_TRUE(seen.load());
        }
    }
}
