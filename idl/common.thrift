namespace cpp kelvora.thrift.common
