"""The Python modules that the test peers use: generated from the same schema files as the C++
classes, importable from the build's python folder, and carrying the same descriptors."""
import importlib
import sys

# module name -> (package, serialised descriptor size)
EXPECTED = {
    "network_pb2": ("jx.network.protocol", 15943),
    "network.client_server_pb2": ("jx.network.protocol.cs", 1275),
    "network.server_client_pb2": ("jx.network.protocol.sc", 2947),
    "network.manager_client_pb2": ("jx.network.protocol.mc", 1685),
    "network.client_manager_pb2": ("jx.network.protocol.cm", 1114),
}


def main():
    failures = []
    for name, (package, size) in EXPECTED.items():
        module = importlib.import_module(name)
        descriptor = module.DESCRIPTOR
        if descriptor.package != package:
            failures.append(f"{name}: package {descriptor.package}")
        if len(descriptor.serialized_pb) != size:
            failures.append(f"{name}: descriptor {len(descriptor.serialized_pb)} bytes, expected {size}")
    cm = importlib.import_module("network.client_manager_pb2")
    report = cm.ZoneServerPingsV2()
    entry = report.server_pings.add()
    entry.have_result = False
    entry.server_id = 7
    if report.SerializePartialToString() != bytes([0x0A, 0x04, 0x10, 0x00, 0x70, 0x07]):
        failures.append("ZoneServerPingsV2 bytes differ")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
