/*
 * Entry point that hands the arguments to the client program's run and returns its status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return orvex::client::app::run(argc, argv); }
