#pragma once
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_message.h"

namespace platform {

// A message target for tests: records every message with the thread that
// handled it, and answers with a fixed result.
class RecordingTarget : public ThreadBoundTarget {
public:
    struct Record {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        std::thread::id thread;
    };

    std::vector<Record> Records() const {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    std::vector<Record> RecordsOf(UINT msg) const {
        std::vector<Record> out;
        for (const auto& r : Records())
            if (r.msg == msg) out.push_back(r);
        return out;
    }
    void SetResult(LRESULT result) { m_result = result; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard lock(m_mutex);
        m_records.push_back({msg, wParam, lParam, std::this_thread::get_id()});
        return m_result;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
    LRESULT m_result = 0;
};

}  // namespace platform
