/*
 * Each TimerInit tick makes one direct connection attempt, counting attempts and keeping the
 * attempt's error text.
 */
#include "startsequence.h"

#include "foundation/datamodule.h"

namespace controller {

bool StartSequence::connectTick()
{
    if (!m_dm.sysInfo().isDirect())
        return true;
    ++m_attempts;
    m_error = m_dm.OpenDirectConnection(m_registry);
    return m_error.isEmpty();
}

} // namespace controller
