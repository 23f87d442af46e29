// The Secret Service credential store lands here.
