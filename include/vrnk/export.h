// The one macro that marks what a shared library of the product exports. The libraries build with
// hidden visibility; every public class and function carries VRNK_EXPORT, so that the dynamic
// symbol tables hold the interface and nothing else. Polymorphic classes exported this way keep
// one type identity across the libraries, so run-time class checks work between them.
#pragma once

#define VRNK_EXPORT __attribute__((visibility("default")))
