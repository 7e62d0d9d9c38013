// What the network benchmarks share: the in-process lab and the start-up
// the query and start-up figures make.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"

namespace netbench {

constexpr int kPortals = 16;  // portals of the lab and of the start-up figures

extern std::unique_ptr<bench::LabHost> g_lab;

// The first `n` portals of the lab.
std::vector<std::uint16_t> labPortals(int n);
// QURO_InitInstance with these portals on loopback, no proxy, ProducerID 'A'.
bool start(const std::vector<std::uint16_t>& ports, char writeLog);

// The start-up figures (startup_figures.cpp).
void registerStartUpFigures();

}  // namespace netbench
