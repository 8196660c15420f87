// The service shell's status: told from the main thread and from the
// thread that takes the stop signals, at the same time.
#include "hosts/service/CNTService.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A shell that only records its status: interactive, so that nothing is
// told to a service manager.
class StatusOnlyService : public CNTService {
public:
    StatusOnlyService() : CNTService(u"trelStatusTest") { m_bInteractive = true; }
    int Run(const std::vector<std::string>&) override { return 0; }
    void Stop() override {}
    uint32_t CheckPoints() const { return m_nCheckPoint; }
};

TEST(CNTService, StatusToldFromTheSignalThreadAndTheMainThreadAtOnceKeepsEveryCheckPoint)
{
    StatusOnlyService service;
    constexpr int kReports = 2000;
    std::thread signalThread([&service] {
        for (int i = 0; i < kReports; ++i)
            service.ReportStatus(TREL_SERVICE_STOP_PENDING, 5000);
    });
    for (int i = 0; i < kReports; ++i) {
        service.ReportStatus(i % 2 ? TREL_SERVICE_START_PENDING : TREL_SERVICE_RUNNING);
        const uint32_t state = service.GetCurrentState();
        EXPECT_TRUE(state == TREL_SERVICE_START_PENDING || state == TREL_SERVICE_RUNNING ||
                    state == TREL_SERVICE_STOP_PENDING)
            << state;
    }
    signalThread.join();
    // Every pending state counts one check point; running does not.
    EXPECT_EQ(service.CheckPoints(), static_cast<uint32_t>(kReports + kReports / 2));
    const uint32_t last = service.GetCurrentState();
    EXPECT_TRUE(last == TREL_SERVICE_STOP_PENDING || last == TREL_SERVICE_START_PENDING) << last;
}

} // namespace
