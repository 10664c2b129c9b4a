/*
 * Builds one program's client over TCP to a queue-server: it fills a TSysInfo with the address for
 * both hosts, the key of the program class and the push setting from the environment, then creates
 * a TfDM over it and a Gateway over that TfDM.
 */
#pragma once

#include "scripteddialogs.h"
#include "pushmode.h"
#include "serverprocess.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/remoteclient.h"

#include <memory>

// A program's connection to queue-server (TCP), with the key of its program class.
struct ProgramClient {
    foundation::TSysInfo sys;
    std::unique_ptr<foundation::TfDM> dm;
    std::unique_ptr<foundation::Gateway> gateway;

    ProgramClient(const QString &address, const QString &programClass,
                  foundation::TfDM::Program program = foundation::TfDM::Program::Standard)
    {
        sys.ConnectionType = QStringLiteral("1");
        sys.ServerHost = address;
        sys.BrokerHost = address;
        // Must match a line of the server's keys file; "console", for example, gives
        // "test-key-console".
        sys.AccessKey = ServerProcess::keyFor(programClass);
        sys.PushAnswers = pushAnswers();
        dm = std::make_unique<foundation::TfDM>(sys, foundation::standardConnectionFactory(), program);
        // Declared after dm, so it is destroyed first, while the TfDM it refers to still exists.
        gateway = std::make_unique<foundation::Gateway>(*dm);
    }
};
